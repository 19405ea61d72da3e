// Pixel effects of the renderer, on premultiplied ARGB32 pixels (other formats are converted).
#pragma once

#include <QImage>
#include <QPainter>

#include "tavik/scene/node.h"

namespace tavik::qt {

// Applies the matrix to each pixel's unpremultiplied (R, G, B, A), channels clamped to 0..255.
void apply_color_matrix(QImage& img, const tavik::ColorMatrix& m);
// The colour matrix applied to one unpremultiplied ARGB colour.
QRgb tint_colour(QRgb argb, const tavik::ColorMatrix& m);
// Whether the matrix leaves alpha as it is (then transparent pixels stay transparent and the
// tint commutes with opacity).
bool keeps_alpha(const tavik::ColorMatrix& m);

// The instructions the box blur and the blends of direct_pixels.h may use: the best this
// processor has, those every x86-64 processor has alone (which the tests check as well), or
// none beyond plain C++ (the blends' reference; the box blur takes it as the baseline).
enum class SimdLevel { best, baseline, portable };
// Whether `simd` lets the AVX2 kernels run here: it asks for the best, and the processor has it.
bool avx2_allowed(SimdLevel simd);

// A box blur along each axis: every pixel becomes the mean of the 2r+1 around it, pixels beyond
// the edges counting as transparent. With `bands` above 1, shared among as many threads.
void box_blur(QImage& img, int radius_x, int radius_y, SimdLevel simd = SimdLevel::best,
              int bands = 1);

// Draws `img` with its top left at device pixel `at`, whatever the painter's transform, as a
// plain copy (the raster engine's fast blend). With smooth transforms on, the engine would fill
// it span by span through its filtered path even where nothing is scaled.
void blit(QPainter& p, QPoint at, const QImage& img);

}  // namespace tavik::qt
