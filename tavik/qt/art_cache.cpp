#include "tavik/qt/art_cache.h"

#include <QtDebug>
#include <cmath>

#include "art/art_resources.h"
#include "tavik/qt/image_effects.h"

namespace tavik::qt {

namespace {

constexpr qint64 MAX_RASTER_BYTES = 64LL * 1024 * 1024;
constexpr int MAX_RASTER_SIDE = 2048;
// Transparent pixels around each SVG raster. With them the edge of the drawn rectangle falls on
// transparent pixels, so it is drawn without edge antialiasing and looks the same: one span per
// scanline instead of several, which keeps small rotated art (theme objects) below the size at
// which the raster engine splits a fill over the global thread pool and waits for it.
constexpr int MARGIN = 2;

// Rounds a pixel extent up to the next 10% step so slowly scaling art reuses its bitmaps.
// Limited before the conversion to int: an extent that is not a number or beyond an int (art
// scaled by a hand-edited value) would make it undefined.
int bucket(double px) {
    if (!(px > 16)) return px > 1 ? static_cast<int>(std::ceil(px)) : 1;
    const double step = std::ceil(std::log(px / 16) / std::log(1.1));
    return static_cast<int>(
        std::min(static_cast<double>(MAX_RASTER_SIDE), std::ceil(16 * std::pow(1.1, step))));
}

}  // namespace

ArtCache::ArtCache() : rasters_(MAX_RASTER_BYTES) {}
ArtCache::~ArtCache() = default;

ArtCache& ArtCache::shared() {
    static ArtCache cache;
    return cache;
}

const ArtCache::Art* ArtCache::art(const std::string& name) {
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
    return it.value().get();
}

bool ArtCache::has(const std::string& name) {
    const Art* a = art(name);
    return a->svg || !a->bitmap.isNull();
}

QSizeF ArtCache::natural_size(const std::string& name) {
    const Art* a = art(name);
    if (a->svg) return a->svg->viewBoxF().size();
    return QSizeF(a->bitmap.size());
}

const QImage* ArtCache::raster(const QString& name, const Art& art, QSize px, bool margin,
                               const tavik::ColorMatrix& tint) {
    const bool tinted = !tint.is_identity();
    if (!art.svg && !tinted) return &art.bitmap;
    const int m = art.svg && margin ? MARGIN : 0;
    const QSize size = art.svg ? px + QSize(2 * m, 2 * m) : art.bitmap.size();
    const RasterKey key{name, 0, size, tint};
    if (const QImage* hit = rasters_.find(key)) return hit;
    if (tinted) {
        // Made from the untinted raster, which stays cached for plain draws and other tints.
        QImage img = raster(name, art, px, margin, {})->copy();
        apply_color_matrix(img, tint);
        return &rasters_.insert(key, std::move(img));
    }
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter rp(&img);
        rp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        // Drawing that strays outside the view box stays out of the margin.
        const QRectF inside(QPointF(m, m), QSizeF(px));
        rp.setClipRect(inside);
        art.svg->render(&rp, inside);
    }
    return &rasters_.insert(key, std::move(img));
}

QSize ArtCache::raster_size(const QRectF& rect, const QTransform& t) {
    // The device size the rectangle covers along each of its axes.
    const double sx = std::hypot(t.m11(), t.m12()), sy = std::hypot(t.m21(), t.m22());
    double w = rect.width() * sx, h = rect.height() * sy;
    if (!t.isAffine()) {
        const QRectF dev = t.mapRect(rect);
        w = std::max(w, dev.width());
        h = std::max(h, dev.height());
    }
    if (w < 0.5 || h < 0.5) return {};
    return QSize(bucket(w), bucket(h));
}

void ArtCache::draw(QPainter& p, const std::string& name, const QRectF& rect,
                    const tavik::ColorMatrix& tint, bool full_bleed) {
    if (rect.isEmpty()) return;
    const Art* a = art(name);
    if (!a->svg && a->bitmap.isNull()) {
        if (missing_.insert(name).second)
            qWarning().noquote() << "no art named" << QString::fromStdString(name);
        return;
    }
    if (!a->svg) {
        p.drawImage(rect, *raster(QString::fromStdString(name), *a, {}, false, tint));
        return;
    }
    const QSize px = raster_size(rect, p.combinedTransform());
    if (px.isEmpty()) return;
    const QImage* img = raster(QString::fromStdString(name), *a, px, !full_bleed, tint);
    if (full_bleed) {
        p.drawImage(rect, *img);
        return;
    }
    const double mx = MARGIN * rect.width() / px.width(), my = MARGIN * rect.height() / px.height();
    const bool antialiased = p.testRenderHint(QPainter::Antialiasing);
    if (antialiased) p.setRenderHint(QPainter::Antialiasing, false);
    p.drawImage(rect.adjusted(-mx, -my, mx, my), *img);
    if (antialiased) p.setRenderHint(QPainter::Antialiasing, true);
}

}  // namespace tavik::qt
