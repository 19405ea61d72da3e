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
    if (hit.value() != entries_.begin()) entries_.splice(entries_.begin(), entries_, hit.value());
    return &entries_.front().image;
}

const QImage& RasterCache::insert(const RasterKey& key, QImage image) {
    remove(key);
    bytes_ += image.sizeInBytes();
    entries_.push_front({key, std::move(image)});
    index_.insert(key, entries_.begin());
    while (bytes_ > max_bytes_ && entries_.size() > 1) {
        bytes_ -= entries_.back().image.sizeInBytes();
        index_.remove(entries_.back().key);
        entries_.pop_back();
    }
    return entries_.front().image;
}

void RasterCache::remove(const RasterKey& key) {
    auto hit = index_.find(key);
    if (hit == index_.end()) return;
    bytes_ -= hit.value()->image.sizeInBytes();
    entries_.erase(hit.value());
    index_.erase(hit);
}

}  // namespace tavik::qt
