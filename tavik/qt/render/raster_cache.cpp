#include "tavik/qt/render/raster_cache.h"

#include <QHashFunctions>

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
    while (bytes_ > max_bytes_ && entries_.size() > 1) {
        // The least recently used, found by a scan: only a miss over the bound pays for it,
        // and that miss has just made a raster, which costs far more.
        auto oldest = index_.end();
        for (auto it = index_.begin(); it != index_.end(); ++it)
            if (it->entry != stored && (oldest == index_.end() || it->used < oldest->used))
                oldest = it;
        bytes_ -= oldest->entry->image.sizeInBytes();
        entries_.erase(oldest->entry);
        index_.erase(oldest);
    }
    return stored->image;
}

void RasterCache::remove(const RasterKey& key) {
    auto hit = index_.find(key);
    if (hit == index_.end()) return;
    bytes_ -= hit->entry->image.sizeInBytes();
    entries_.erase(hit->entry);
    index_.erase(hit);
}

}  // namespace tavik::qt
