/*
 * Recolours pixels through a 4x5 colour matrix and places images on a painter without scaling
 * them. The matrix acts on unpremultiplied channels, so a pixel is unpremultiplied, mixed and
 * premultiplied again. Matrices with moderate coefficients run through integer lookup tables;
 * larger ones take the slower double path, one colour at a time. An image is blended straight into
 * the frame's pixels where its format and the painter's mode permit, and otherwise drawn by the
 * painter once pending blends are settled.
 */
#include "tavik/qt/render/image_effects.h"

#include "tavik/qt/render/direct_pixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

namespace tavik::qt {

namespace {

int clamp255(double v) {
    return static_cast<int>(std::clamp(v, 0.0, 255.0) + 0.5);
}

// The matrix as lookup tables in 16.16 fixed point: out[c] = sum over inputs i of
// table[c][i][v_i] + offset[c]. A channel is then rounded as the double form rounds it
// (half up, clamped), so both give the same result but at ulp-level ties.
struct FixedMatrix {
    std::array<std::array<std::array<int32_t, 256>, 4>, 4> table;
    std::array<int32_t, 4> offset;

    // Within these bounds a sum is at most 4 * 16 * 255 + 4096 = 20416 in size, about 1.34e9 in
    // 16.16, so channel() cannot overflow int32_t.
    static bool fits(const tavik::ColorMatrix& cm) {
        for (int o = 0; o < 4; ++o) {
            for (int i = 0; i < 4; ++i)
                if (std::abs(cm.m[o * 5 + i]) > 16) return false;
            if (std::abs(cm.m[o * 5 + 4]) > 4096) return false;
        }
        return true;
    }
    explicit FixedMatrix(const tavik::ColorMatrix& cm) {
        for (int o = 0; o < 4; ++o) {
            for (int i = 0; i < 4; ++i)
                for (int v = 0; v < 256; ++v)
                    table[o][i][v] =
                        static_cast<int32_t>(std::llround(cm.m[o * 5 + i] * v * 65536.0));
            // The added 32768 is one half in 16.16, so that the shift in channel() rounds: 0.5 *
            // 255 gives 8355840 + 32768 = 8388608, which shifts down to 128.
            offset[o] = static_cast<int32_t>(std::llround(cm.m[o * 5 + 4] * 65536.0)) + 32768;
        }
    }
    int channel(int o, int r, int g, int b, int a) const {
        const int32_t s =
            table[o][0][r] + table[o][1][g] + table[o][2][b] + table[o][3][a] + offset[o];
        return std::clamp(s >> 16, 0, 255);
    }
};

}  // namespace

bool avx2_allowed(SimdLevel simd) {
#if defined(__GNUC__) && defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return simd == SimdLevel::best && avx2;
#else
    (void)simd;
    return false;
#endif
}

bool keeps_alpha(const tavik::ColorMatrix& cm) {
    const auto& m = cm.m;
    return m[15] == 0 && m[16] == 0 && m[17] == 0 && m[18] == 1 && m[19] == 0;
}

QRgb tint_colour(QRgb u, const tavik::ColorMatrix& cm) {
    const auto& m = cm.m;
    const double r = qRed(u), g = qGreen(u), b = qBlue(u), a = qAlpha(u);
    return qRgba(clamp255(m[0] * r + m[1] * g + m[2] * b + m[3] * a + m[4]),
                 clamp255(m[5] * r + m[6] * g + m[7] * b + m[8] * a + m[9]),
                 clamp255(m[10] * r + m[11] * g + m[12] * b + m[13] * a + m[14]),
                 keeps_alpha(cm) ? qAlpha(u)
                                 : clamp255(m[15] * r + m[16] * g + m[17] * b + m[18] * a + m[19]));
}

void apply_color_matrix(QImage& img, const tavik::ColorMatrix& cm) {
    if (img.format() != QImage::Format_ARGB32_Premultiplied)
        img.convertTo(QImage::Format_ARGB32_Premultiplied);
    const bool alpha_kept = keeps_alpha(cm);
    const int w = img.width(), h = img.height();
    if (!FixedMatrix::fits(cm)) {
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < w; ++x) {
                // Premultiplied, a transparent pixel has no colour to change. A matrix that alters
                // alpha may make it visible, so it is not skipped then.
                if (alpha_kept && qAlpha(row[x]) == 0) continue;
                row[x] = qPremultiply(tint_colour(qUnpremultiply(row[x]), cm));
            }
        }
        return;
    }
    // The tables take 16 KB (4 * 4 * 256 values of 4 bytes), kept off the stack.
    const auto fm = std::make_unique<FixedMatrix>(cm);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb px = row[x];
            const int a = qAlpha(px);
            if (alpha_kept && a == 0) continue;
            // At alpha 255 both forms are the same, which saves the division here and the
            // multiplication below.
            const QRgb u = a == 255 ? px : qUnpremultiply(px);
            const int r = qRed(u), g = qGreen(u), b = qBlue(u);
            const int a2 = alpha_kept ? a : fm->channel(3, r, g, b, a);
            const QRgb out = qRgba(fm->channel(0, r, g, b, a), fm->channel(1, r, g, b, a),
                                   fm->channel(2, r, g, b, a), a2);
            row[x] = a2 == 255 ? out : qPremultiply(out);
        }
    }
}

void blit(QPainter& p, QPoint at, const QImage& img) {
    if (const DirectPixels* direct = DirectPixels::of(p);
        direct && blendable(img) && p.compositionMode() == QPainter::CompositionMode_SourceOver) {
        blend_over(*direct, at, img, p.opacity());
        return;
    }
    // Blends still queued belong beneath this image, so they must reach the frame before the
    // painter writes to it.
    DirectPixels::settle(p);
    // Each change of the painter's state costs a pass through the engine's state: hundreds of
    // blits a frame make only the changes they need.
    const QTransform world = p.worldTransform();
    const bool moved = !world.isIdentity();
    const bool smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
    // With the transform reset, drawImage() takes `at` as device pixels.
    if (moved) p.setWorldTransform(QTransform());
    if (smooth) p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(at, img);
    if (smooth) p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (moved) p.setWorldTransform(world);
}

}  // namespace tavik::qt
