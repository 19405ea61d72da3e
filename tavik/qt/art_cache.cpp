#include "tavik/qt/art_cache.h"

#include <QtDebug>
#include <cmath>

#include "art/art_resources.h"

namespace tavik::qt {

namespace {

constexpr qint64 MAX_RASTER_BYTES = 64LL * 1024 * 1024;
constexpr int MAX_RASTER_SIDE = 2048;

// Rounds a pixel extent up to the next 10% step so slowly scaling art reuses its bitmaps.
int bucket(double px) {
    if (px <= 16) return std::max(1, static_cast<int>(std::ceil(px)));
    const double step = std::ceil(std::log(px / 16) / std::log(1.1));
    return std::min(MAX_RASTER_SIDE, static_cast<int>(std::ceil(16 * std::pow(1.1, step))));
}

}  // namespace

ArtCache::ArtCache() = default;
ArtCache::~ArtCache() = default;

ArtCache& ArtCache::shared() {
    static ArtCache cache;
    return cache;
}

QSvgRenderer* ArtCache::renderer(const std::string& name) {
    const QString key = QString::fromStdString(name);
    auto it = arts_.find(key);
    if (it == arts_.end()) {
        auto art = std::make_shared<Art>();
        const QString path = vimbrel::art_resource_path(key);
        if (path.endsWith(QLatin1String(".svg"))) {
            art->svg = std::make_unique<QSvgRenderer>(path);
            if (!art->svg->isValid()) art->svg.reset();
        } else if (!path.isEmpty()) {
            art->bitmap = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        it = arts_.insert(key, art);
    }
    return it.value()->svg.get();
}

bool ArtCache::has(const std::string& name) {
    renderer(name);
    const auto& art = arts_.value(QString::fromStdString(name));
    return art && (art->svg || !art->bitmap.isNull());
}

QSizeF ArtCache::natural_size(const std::string& name) {
    if (QSvgRenderer* r = renderer(name)) return r->viewBoxF().size();
    const auto& art = arts_.value(QString::fromStdString(name));
    return art ? QSizeF(art->bitmap.size()) : QSizeF();
}

const QImage* ArtCache::raster(const std::string& name, QSize px) {
    const QString key = QString::fromStdString(name) + QLatin1Char('@') +
                        QString::number(px.width()) + QLatin1Char('x') +
                        QString::number(px.height());
    auto hit = raster_index_.find(key);
    if (hit != raster_index_.end()) {
        rasters_.splice(rasters_.begin(), rasters_, hit.value());
        return &rasters_.front().image;
    }
    QSvgRenderer* svg = renderer(name);
    if (!svg) return nullptr;
    QImage img(px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter rp(&img);
        rp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        svg->render(&rp, QRectF(QPointF(0, 0), QSizeF(px)));
    }
    raster_bytes_ += img.sizeInBytes();
    rasters_.push_front({key, std::move(img)});
    raster_index_.insert(key, rasters_.begin());
    while (raster_bytes_ > MAX_RASTER_BYTES && rasters_.size() > 1) {
        raster_bytes_ -= rasters_.back().image.sizeInBytes();
        raster_index_.remove(rasters_.back().key);
        rasters_.pop_back();
    }
    return &rasters_.front().image;
}

void ArtCache::draw(QPainter& p, const std::string& name, const QRectF& rect) {
    if (rect.isEmpty()) return;
    if (!has(name)) {
        if (missing_.insert(name).second)
            qWarning().noquote() << "no art named" << QString::fromStdString(name);
        return;
    }
    const auto& art = arts_.value(QString::fromStdString(name));
    if (!art->svg) {
        p.drawImage(rect, art->bitmap);
        return;
    }
    // The device size the rectangle covers along each of its axes.
    const QTransform& t = p.combinedTransform();
    const QRectF dev = t.mapRect(rect);
    const double sx = std::hypot(t.m11(), t.m12()), sy = std::hypot(t.m21(), t.m22());
    double w = rect.width() * sx, h = rect.height() * sy;
    if (t.isAffine() == false) {
        w = std::max(w, dev.width());
        h = std::max(h, dev.height());
    }
    if (w < 0.5 || h < 0.5) return;
    const QImage* img = raster(name, QSize(bucket(w), bucket(h)));
    if (img) p.drawImage(rect, *img);
}

}  // namespace tavik::qt
