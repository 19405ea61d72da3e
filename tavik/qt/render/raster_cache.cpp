#include "tavik/qt/render/raster_cache.h"

#include <QHashFunctions>
#include <algorithm>

namespace tavik::qt {

size_t qHash(const RasterKey& key, size_t seed) noexcept {
    // qHash(double) gives 0.0 and -0.0, which compare equal, the same hash.
    return qHashMulti(seed, key.art, key.picture, key.size.width(), key.size.height(), key.turn,
                      qHashRange(key.tint.m.begin(), key.tint.m.end()));
}

const QImage* RasterCache::find(const RasterKey& key) {
    auto hit = index_.find(key);
    if (hit == index_.end()) return nullptr;
    hit->used = ++clock_;
    return &hit->entry->image;
}

const QImage& RasterCache::insert(const RasterKey& key, QImage image) {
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
    for (int pass = 0; pass < 2; ++pass) {
        while (next_by_age_ < by_age_.size()) {
            const auto& [stamp, key] = by_age_[next_by_age_++];
            auto it = index_.find(key);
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

void RasterCache::remove(const RasterKey& key) {
    auto hit = index_.find(key);
    if (hit == index_.end()) return;
    bytes_ -= hit->entry->image.sizeInBytes();
    entries_.erase(hit->entry);
    index_.erase(hit);
}

}  // namespace tavik::qt
