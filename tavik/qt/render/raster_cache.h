// Rasters kept between frames: art rendered at a pixel size, pictures and art with a colour
// matrix already applied. Bounded by bytes; the least recently used rasters go first.
#pragma once

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <list>
#include <utility>
#include <vector>

#include "tavik/scene/node.h"

namespace tavik::qt {

// What a raster was made from: an art name, or a picture's QImage::cacheKey(); the pixel size it
// was rendered at; the colour matrix applied to it (identity for none); the step of the angle it
// was turned by (0 for none).
struct RasterKey {
    QString art;
    qint64 picture = 0;
    QSize size;
    tavik::ColorMatrix tint;
    int turn = 0;
    bool operator==(const RasterKey&) const = default;
};
size_t qHash(const RasterKey& key, size_t seed = 0) noexcept;

class RasterCache {
  public:
    explicit RasterCache(qint64 max_bytes) : max_bytes_(max_bytes) {}

    // The raster stored under `key` (now the most recently used), or null.
    const QImage* find(const RasterKey& key);
    // Stores `image` under `key`, then drops the least recently used rasters while over the
    // bound (never the one just stored). The reference stays valid until the next insert.
    const QImage& insert(const RasterKey& key, QImage image);
    void remove(const RasterKey& key);

    qint64 bytes() const { return bytes_; }
    int count() const { return static_cast<int>(entries_.size()); }

  private:
    struct Entry {
        RasterKey key;
        QImage image;
    };
    // A hit only stamps the index's own slot with the time of its use, which the look-up has
    // just read: hundreds of flakes a frame hit the same rasters, and reordering a list for
    // each touched three more of its scattered nodes. Over the bound, the oldest stamp goes.
    struct Slot {
        std::list<Entry>::iterator entry;
        quint64 used = 0;
    };
    // The entries by age, as one scan found them, for the drops over the bound: the first whose
    // stamp is still the one noted is the least recently used of all (a later hit or a later
    // insert is newer than every entry noted); when none is left, the next drop scans again.
    // So a cache at its bound pays for a scan once per many drops, not once per miss.
    bool drop_oldest(std::list<Entry>::iterator keep);
    std::vector<std::pair<quint64, RasterKey>> by_age_;
    std::size_t next_by_age_ = 0;
    qint64 max_bytes_;
    qint64 bytes_ = 0;
    quint64 clock_ = 0;
    std::list<Entry> entries_;  // where the rasters stay, in no order
    QHash<RasterKey, Slot> index_;
};

}  // namespace tavik::qt
