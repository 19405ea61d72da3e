// Drawing straight into the pixels a painter paints on. The raster engine's own path for each
// small image (a theme object, a glyph raster) goes through its whole state machine, clipping
// and span set-up, which costs more than blending the few hundred pixels themselves; and its
// smooth stretch of a half-size layer samples every output pixel through the general filtered
// path. While a DirectPixels binds a painter to its image, blit() and stretch_twice() write the
// pixels here instead, with the raster engine's own source-over arithmetic. Each blend takes the
// instructions it may use; every level gives the same pixels.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>

#include "tavik/qt/render/draw_queue.h"
#include "tavik/qt/render/image_effects.h"

namespace tavik::qt {

class DirectPixels {
  public:
    // Binds `painter` to `image`, which it paints on with nothing but `clip` (device pixels)
    // cutting its drawing, for the life of this object on this thread. The binding holds only for
    // images of the formats the blends here write (RGB32 and premultiplied ARGB32); otherwise
    // of() finds nothing and drawing goes through the painter. With a `queue`, the blends are
    // noted there and run when it is flushed.
    DirectPixels(const QPainter& painter, QImage& image, QRect clip, DrawQueue* queue = nullptr);
    ~DirectPixels();
    DirectPixels(const DirectPixels&) = delete;
    DirectPixels& operator=(const DirectPixels&) = delete;

    // The binding of `painter` on this thread, or null.
    static const DirectPixels* of(const QPainter& painter);

    // Before `painter` itself draws: what is queued for its image is drawn first, so that
    // drawing lands over it.
    static void settle(const QPainter& painter);

    QImage& image() const { return *image_; }
    QRect clip() const { return clip_; }
    const PixelRows& rows() const { return rows_; }
    DrawQueue* queue() const { return queue_; }

  private:
    const QPainter* painter_;
    QImage* image_;
    QRect clip_;
    PixelRows rows_;
    DrawQueue* queue_;
    const DirectPixels* outer_;
};

// Whether `img` can be blended here (RGB32, taken as opaque, or premultiplied ARGB32).
bool blendable(const QImage& img);

// `src` drawn with its top left at `at` over the bound image at `opacity` (0..1), as the painter
// would draw it untransformed in source-over mode.
void blend_over(const DirectPixels& to, QPoint at, const QImage& src, double opacity,
                SimdLevel simd = SimdLevel::best);

// `src` stretched to twice its size, filtered (each output pixel is 9/16, 3/16, 3/16 and 1/16 of
// its four nearest source pixels, edges repeated), with its top left at `at`, over the bound
// image at `opacity`.
void stretch_twice_over(const DirectPixels& to, QPoint at, const QImage& src, double opacity,
                        SimdLevel simd = SimdLevel::best);

// The same blends into rows given as they are, now, on any thread.
void blend_over(const PixelRows& to, QPoint at, const QImage& src, double opacity, SimdLevel simd);
void stretch_twice_over(const PixelRows& to, QPoint at, const QImage& src, double opacity,
                        SimdLevel simd);

}  // namespace tavik::qt
