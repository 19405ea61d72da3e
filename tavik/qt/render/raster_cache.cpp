/*
 * Keeps images in a list and finds them through a hash index of list iterators, which stay valid
 * when the index rehashes. One counter stamps both hits and inserts, and eviction goes by those
 * stamps. The byte total follows each insertion and removal.
 */
#include "tavik/qt/render/raster_cache.h"

#include <QHashFunctions>
#include <algorithm>
#include <cstring>

namespace tavik::qt {

size_t qHash(const RasterKey& key, size_t seed) noexcept {
    // Hundreds of theme objects a frame look up their rasters: the matrix's twenty numbers are
    // mixed inline, not hashed one call each. -0.0 is mixed as 0.0, which it equals.
    quint64 tint = 0;
    for (double v : key.tint.m) {
        if (v == 0) v = 0;
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        tint = (tint ^ bits) * 0x9e3779b97f4a7c15ull;
        // Multiplication carries differences only towards higher bits; the shift brings them back
        // to the low ones.
        tint ^= tint >> 29;
    }
    return qHashMulti(seed, key.art, key.picture, key.size.width(), key.size.height(), key.turn,
                      tint);
}

const QImage* RasterCache::find(const RasterKey& key) {
    auto hit = index_.find(key);
    if (hit == index_.end()) return nullptr;
    hit->used = ++clock_;
    return &hit->entry->image;
}

const QImage& RasterCache::insert(const RasterKey& key, QImage image) {
    // Otherwise an old raster under this key would stay in the list, counted but no longer
    // indexed.
    remove(key);
    bytes_ += image.sizeInBytes();
    entries_.push_front({key, std::move(image)});
    const auto stored = entries_.begin();
    index_.insert(key, Slot{stored, ++clock_});
    while (bytes_ > max_bytes_ && entries_.size() > 1)
        if (!drop_oldest(stored)) break;
    return stored->image;
}

bool RasterCache::drop_oldest(std::list<Entry>::iterator keep) {
    // The first pass uses up the notes of an earlier scan, the second those of a fresh one.
    for (int pass = 0; pass < 2; ++pass) {
        while (next_by_age_ < by_age_.size()) {
            const auto& [stamp, key] = by_age_[next_by_age_++];
            auto it = index_.find(key);
            // With A noted at 1 and B at 2, a hit on A at 3 makes its note stale, so B goes.
            if (it == index_.end() || it->used != stamp || it->entry == keep) continue;
            bytes_ -= it->entry->image.sizeInBytes();
            entries_.erase(it->entry);
            index_.erase(it);
            return true;
        }
        by_age_.clear();
        next_by_age_ = 0;
        by_age_.reserve(std::size_t(index_.size()));
        for (auto it = index_.begin(); it != index_.end(); ++it)
            if (it->entry != keep) by_age_.emplace_back(it->used, it.key());
        std::sort(by_age_.begin(), by_age_.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    return false;
}

// A note in by_age_ may outlive the entry; drop_oldest() skips it when the look-up fails.
void RasterCache::remove(const RasterKey& key) {
    auto hit = index_.find(key);
    if (hit == index_.end()) return;
    bytes_ -= hit->entry->image.sizeInBytes();
    entries_.erase(hit->entry);
    index_.erase(hit);
}

}  // namespace tavik::qt
