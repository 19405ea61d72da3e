#include "tavik/qt/render/art_cache.h"

#include <QtDebug>
#include <cmath>
#include <numbers>

#include "art/art_resources.h"
#include "tavik/qt/render/direct_pixels.h"
#include "tavik/qt/render/image_effects.h"

namespace tavik::qt {

namespace {

constexpr qint64 MAX_RASTER_BYTES = 64LL * 1024 * 1024;
// Turned rasters: every step of a few hundred spinning objects of a dozen sizes, at 1080p.
constexpr qint64 MAX_TURNED_BYTES = 96LL * 1024 * 1024;
constexpr double TURN_STEP = 2.0;  // degrees
constexpr int TURN_STEPS = 180;    // 360 / TURN_STEP
// Turned art larger than this on a side is drawn through the rotated fill: its rasters would
// crowd the cache, and its edges move too far between angle steps.
constexpr double MAX_TURNED_SIDE = 256;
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

// The side a turned raster is made at for a device side `px`: whole pixels up to 32, then steps
// of 4%, each rounded to the nearest.
double turned_side(double px) {
    if (px <= 32) return std::max(1.0, std::round(px));
    return std::round(32 * std::pow(1.04, std::round(std::log(px / 32) / std::log(1.04))));
}

// The smallest rectangle holding every pixel of `img` that is not fully transparent.
QRect opaque_bounds(const QImage& img) {
    int left = img.width(), right = -1, top = img.height(), bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (qAlpha(row[x]) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

ArtCache::ArtCache() : rasters_(MAX_RASTER_BYTES), turned_(MAX_TURNED_BYTES) {}
ArtCache::~ArtCache() = default;

const ArtCache::Art* ArtCache::art(const std::string& name) {
    auto it = arts_.find(name);
    if (it == arts_.end()) {
        const QString key = QString::fromStdString(name);
        auto art = std::make_shared<Art>();
        art->name = key;
        const QString path = vimbrel::art_resource_path(key);
        if (path.endsWith(QLatin1String(".svg"))) {
            art->svg = std::make_unique<QSvgRenderer>(path);
            if (!art->svg->isValid()) art->svg.reset();
        } else if (!path.isEmpty()) {
            art->bitmap = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        it = arts_.emplace(name, art).first;
    }
    return it->second.get();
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
        DirectPixels::settle(p);
        p.drawImage(rect, *raster(a->name, *a, {}, false, tint));
        return;
    }
    const QTransform t = p.combinedTransform();
    const QString& key = a->name;
    if (!full_bleed && !p.viewTransformEnabled() && draw_turned(p, key, *a, rect, t, tint)) return;
    const QSize px = raster_size(rect, t);
    if (px.isEmpty()) return;
    const QImage* img = raster(key, *a, px, !full_bleed, tint);
    DirectPixels::settle(p);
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

void ArtCache::draw_at(QPainter& p, const std::string& name, const QRectF& rect,
                       const QTransform& t, const tavik::ColorMatrix& tint) {
    const Art* a = art(name);
    if (a->svg && !rect.isEmpty() && !p.viewTransformEnabled()) {
        if (!p.worldTransform().isIdentity()) p.setWorldTransform(QTransform());
        if (draw_turned(p, a->name, *a, rect, t, tint)) return;
    }
    p.setWorldTransform(t);
    draw(p, name, rect, tint);
}

bool ArtCache::draw_turned(QPainter& p, const QString& name, const Art& art, const QRectF& rect,
                           const QTransform& t, const tavik::ColorMatrix& tint) {
    if (!t.isAffine() || (t.m12() == 0 && t.m21() == 0)) return false;
    // A rotation with the same scale along both axes, not mirrored.
    const double sx = std::hypot(t.m11(), t.m12()), sy = std::hypot(t.m21(), t.m22());
    if (!(sx > 0) || std::abs(sx - sy) > 1e-6 * sx || t.determinant() <= 0) return false;
    if (std::abs(t.m11() * t.m21() + t.m12() * t.m22()) > 1e-6 * sx * sy) return false;
    const double w = rect.width() * sx, h = rect.height() * sy;
    const double side = std::max(w, h);
    if (!(side >= 0.5) || side > MAX_TURNED_SIDE) return false;
    const double k = turned_side(side) / side;
    const QSize px(std::max(1, static_cast<int>(std::lround(w * k))),
                   std::max(1, static_cast<int>(std::lround(h * k))));
    const double degrees = std::atan2(t.m12(), t.m11()) * 180 / std::numbers::pi;
    int step = static_cast<int>(std::lround(degrees / TURN_STEP)) % TURN_STEPS;
    if (step < 0) step += TURN_STEPS;

    const RasterKey key{name, 0, px, tint, step + 1};
    const QImage* turned = turned_.find(key);
    if (!turned) {
        const QImage* upright = raster(name, art, px, true, tint);
        const QTransform turn = QTransform().rotate(step * TURN_STEP);
        const QRectF box(QPointF(-upright->width() / 2.0, -upright->height() / 2.0),
                         QSizeF(upright->size()));
        // Grown to the parity of the upright raster, so its pixels fall on whole pixels at
        // angle 0 (and are not all averaged with their neighbours).
        QSize size = turn.mapRect(box).toAlignedRect().size();
        size +=
            QSize((size.width() - upright->width()) & 1, (size.height() - upright->height()) & 1);
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter rp(&img);
            rp.setRenderHint(QPainter::SmoothPixmapTransform);
            rp.setTransform(turn *
                            QTransform::fromTranslate(size.width() / 2.0, size.height() / 2.0));
            rp.drawImage(box.topLeft(), *upright);
        }
        // Cut to its visible pixels (a turned square is up to twice the area it shows); the
        // offset keeps where the cut sits in the turned raster.
        const QRect visible = opaque_bounds(img);
        QImage cut = visible.isEmpty() ? QImage() : img.copy(visible);
        cut.setOffset(visible.topLeft() - QPoint(size.width() / 2, size.height() / 2));
        turned = &turned_.insert(key, std::move(cut));
    }
    if (turned->isNull()) return true;
    // The turned raster's centre falls on a pixel's corner, or in its middle along an axis where
    // the raster (of the parity of px) is odd.
    const QPointF centre =
        t.map(rect.center()) - QPointF((px.width() & 1) / 2.0, (px.height() & 1) / 2.0);
    blit(p,
         QPoint(static_cast<int>(std::lround(centre.x())),
                static_cast<int>(std::lround(centre.y()))) +
             turned->offset(),
         *turned);
    return true;
}

}  // namespace tavik::qt
