// A picture scaled and filtered straight into the pixels a painter paints on. The raster
// engine draws a smoothly scaled picture through its general filtered path and splits each large
// fill over the global thread pool, waiting for the parts; the slow zoom of every slide does
// that for the whole picture every frame. Here the same drawing is done on the caller's thread.
#pragma once

#include <QImage>
#include <QRectF>

#include "tavik/qt/render/direct_pixels.h"
#include "tavik/qt/render/image_effects.h"

namespace tavik::qt {

// `src` stretched to the device rectangle `dev` (any fractional position, positive size) over
// the bound image at `opacity` (0..1), as the painter draws it under a scale-only transform with
// smooth pixmap transforms and antialiasing on, in source-over mode: sampled bilinearly at each
// pixel's centre with the edge pixels repeated, and each pixel the rectangle's edge cuts given
// the part of it the rectangle covers. `src` is RGB32 (taken as opaque) or premultiplied
// ARGB32. False, drawing nothing, for other formats and for a source or a rectangle beyond what
// the fixed-point positions hold (a side over 32767 pixels, scaled down 16384 times).
// `simd`: the instructions it may use (the tests check the baseline as well).
bool scaled_over(const DirectPixels& to, const QRectF& dev, const QImage& src, double opacity,
                 SimdLevel simd = SimdLevel::best);
// The same into rows given as they are, now, on any thread; `src` and `dev` as scaled_to() takes.
void scaled_over(const PixelRows& to, const QRectF& dev, const QImage& src, double opacity,
                 SimdLevel simd);
// Whether scaled_over() draws `src` stretched to `dev` (else it draws nothing and says so).
bool scaled_to(const QRectF& dev, const QImage& src);

}  // namespace tavik::qt
