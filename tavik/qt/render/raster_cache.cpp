#include "tavik/qt/render/raster_cache.h"

#include <QHashFunctions>

namespace tavik::qt {

size_t qHash(const RasterKey& key, size_t seed) noexcept {
    // qHash(double) gives 0.0 and -0.0, which compare equal, the same hash.
    return qHashMulti(seed, key.art, key.picture, key.size.width(), key.size.height(), key.turn,
                      qHashRange(key.tint.m.begin(), key.tint.m.end()));
}

const QImage* RasterCache::find(const RasterKey& key) {
    auto hit = entries_.find(key);
    if (hit == entries_.end()) return nullptr;
    hit->second.used = ++clock_;
    return &hit->second.image;
}

const QImage& RasterCache::insert(const RasterKey& key, QImage image) {
    remove(key);
    bytes_ += image.sizeInBytes();
    auto stored = entries_.insert_or_assign(key, Entry{std::move(image), ++clock_}).first;
    while (bytes_ > max_bytes_ && entries_.size() > 1) {
        // The least recently used, found by a scan: only a miss over the bound pays for it, and
        // that miss has just made a raster, which costs far more.
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it != stored && (oldest == entries_.end() || it->second.used < oldest->second.used))
                oldest = it;
        bytes_ -= oldest->second.image.sizeInBytes();
        entries_.erase(oldest);
    }
    return stored->second.image;
}

void RasterCache::remove(const RasterKey& key) {
    auto hit = entries_.find(key);
    if (hit == entries_.end()) return;
    bytes_ -= hit->second.image.sizeInBytes();
    entries_.erase(hit);
}

}  // namespace tavik::qt
