// Library art by name, drawn from the compiled-in SVG resources. Each picture is rasterised once
// per size it is drawn at (sizes rounded up in 10% steps) and per colour matrix it is drawn
// under, and kept in a bounded cache, so tinted theme objects drawn every frame cost a bitmap
// blit rather than an SVG render and a pass over their pixels. Turned art (spinning theme
// objects) is drawn from rasters turned in advance, at angles in steps of TURN_STEP degrees and
// sizes rounded to whole pixels (4% steps above 32), placed on whole device pixels: a plain blit
// instead of a rotated, filtered fill. The steps move no edge by more than about half a pixel.
#pragma once

#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "tavik/qt/render/raster_cache.h"
#include "tavik/scene/node.h"

namespace tavik::qt {

class ArtCache {
  public:
    // One per host (QtHost::art_cache()), used on the GUI thread; a painter without a host
    // keeps its own.
    ArtCache();
    ~ArtCache();

    bool has(const std::string& name);
    // The art's own size in its file (empty when missing).
    QSizeF natural_size(const std::string& name);
    // Draws the art stretched to `rect` under the painter's transform. Missing art draws nothing
    // and is reported once through qWarning. With `tint`, the art's pixels are drawn with that
    // matrix applied (see apply_color_matrix). `full_bleed` art (a pattern cut to a shape) is
    // drawn with antialiased edges; other art through a raster with a transparent margin and
    // without, which looks the same where the art leaves its edges clear and draws faster.
    void draw(QPainter& p, const std::string& name, const QRectF& rect,
              const tavik::ColorMatrix& tint = {}, bool full_bleed = false);

    // As draw(), under the world transform `t` whatever the painter's. Art drawn from a turned
    // raster leaves the painter without a transform; other art sets the painter's transform to `t`.
    void draw_at(QPainter& p, const std::string& name, const QRectF& rect, const QTransform& t,
                 const tavik::ColorMatrix& tint = {});

    qint64 raster_bytes() const { return rasters_.bytes(); }

  private:
    struct Art;
    const Art* art(const std::string& name);
    // The art at `px` pixels, inside a transparent margin when `margin`, (its own bitmap for a
    // bitmap art) with `tint` applied.
    const QImage* raster(const QString& name, const Art& art, QSize px, bool margin,
                         const tavik::ColorMatrix& tint);
    // The raster size for `rect` under `t`, or an empty size when too small to see.
    static QSize raster_size(const QRectF& rect, const QTransform& t);
    // Draws turned art (under a rotation and an even scale) from a raster already turned, with no
    // transform of the painter; false when `t` is not such a transform.
    bool draw_turned(QPainter& p, const QString& name, const Art& art, const QRectF& rect,
                     const QTransform& t, const tavik::ColorMatrix& tint);

    struct Art {
        QString name;                       // the key of its rasters, converted once
        std::unique_ptr<QSvgRenderer> svg;  // null for a bitmap art
        QImage bitmap;
    };
    // By the name asked for: drawing hundreds of theme objects a frame converts no name.
    std::unordered_map<std::string, std::shared_ptr<Art>> arts_;
    std::set<std::string> missing_;
    RasterCache rasters_;
    RasterCache turned_;  // rasters of draw_turned()
};

}  // namespace tavik::qt
