#include "tavik/qt/image_effects.h"

#include "tavik/qt/direct_pixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
                if (alpha_kept && qAlpha(row[x]) == 0) continue;
                row[x] = qPremultiply(tint_colour(qUnpremultiply(row[x]), cm));
            }
        }
        return;
    }
    const auto fm = std::make_unique<FixedMatrix>(cm);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb px = row[x];
            const int a = qAlpha(px);
            if (alpha_kept && a == 0) continue;
            const QRgb u = a == 255 ? px : qUnpremultiply(px);
            const int r = qRed(u), g = qGreen(u), b = qBlue(u);
            const int a2 = alpha_kept ? a : fm->channel(3, r, g, b, a);
            const QRgb out = qRgba(fm->channel(0, r, g, b, a), fm->channel(1, r, g, b, a),
                                   fm->channel(2, r, g, b, a), a2);
            row[x] = a2 == 255 ? out : qPremultiply(out);
        }
    }
}

namespace {

// The blur keeps, per pixel, the sums of its four channels over the window (as four 32-bit
// lanes, in memory order) and divides them by the window's width, rounding down. The division is
// a multiply by the reciprocal in single precision: for integer sums v below 2^24, (v + 0.5) / d
// lies at least 0.5 / d from the next integer, far more than the float error for d < 4096, so
// truncating it gives exactly floor(v / d).
#if defined(__SSE2__)
struct Sums {
    __m128i v;
};

Sums unpack(QRgb v) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_cvtsi32_si128(static_cast<int>(v));
    return {_mm_unpacklo_epi16(_mm_unpacklo_epi8(b, zero), zero)};
}
Sums add(Sums a, Sums b) {
    return {_mm_add_epi32(a.v, b.v)};
}
Sums sub(Sums a, Sums b) {
    return {_mm_sub_epi32(a.v, b.v)};
}

struct Divider {
    __m128 inv;
    explicit Divider(int d) : inv(_mm_set1_ps(1.0f / static_cast<float>(d))) {}
    QRgb operator()(Sums s) const {
        const __m128 q = _mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(s.v), _mm_set1_ps(0.5f)), inv);
        const __m128i i = _mm_cvttps_epi32(q);
        const __m128i w = _mm_packs_epi32(i, i);
        return static_cast<QRgb>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
    }
};
#else
struct Sums {
    std::array<uint32_t, 4> c{};
};

Sums unpack(QRgb v) {
    return Sums{{v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, v >> 24}};
}
Sums add(Sums a, Sums b) {
    for (int i = 0; i < 4; ++i) a.c[i] += b.c[i];
    return a;
}
Sums sub(Sums a, Sums b) {
    for (int i = 0; i < 4; ++i) a.c[i] -= b.c[i];
    return a;
}

struct Divider {
    float inv;
    explicit Divider(int d) : inv(1.0f / static_cast<float>(d)) {}
    QRgb operator()(Sums s) const {
        QRgb out = 0;
        for (int i = 0; i < 4; ++i)
            out |= static_cast<QRgb>((static_cast<float>(s.c[i]) + 0.5f) * inv) << (8 * i);
        return out;
    }
};
#endif

// The horizontal pass over one row of `n` pixels.
void blur_row(QRgb* px, int n, int r, const Divider& div, std::vector<QRgb>& src) {
    src.assign(px, px + n);
    Sums sum{};
    for (int i = 0; i < std::min(r, n); ++i) sum = add(sum, unpack(src[i]));
    for (int i = 0; i < n; ++i) {
        if (i + r < n) sum = add(sum, unpack(src[i + r]));
        px[i] = div(sum);
        if (i - r >= 0) sum = sub(sum, unpack(src[i - r]));
    }
}

// The vertical pass, a row at a time with a running sum per column, so memory is read in order.
// The rows still to be subtracted are kept as they were before being overwritten, in a ring.
void blur_columns(QImage& img, int r, const Divider& div) {
    const int w = img.width(), h = img.height();
    const std::size_t kept = static_cast<std::size_t>(r) + 1;
    std::vector<QRgb> ring(kept * static_cast<std::size_t>(w));
    std::vector<Sums> sums(static_cast<std::size_t>(w), Sums{});
    auto line = [&](int y) { return reinterpret_cast<QRgb*>(img.scanLine(y)); };
    auto slot = [&](int y) { return ring.data() + (static_cast<std::size_t>(y) % kept) * w; };
    for (int y = 0; y < std::min(r, h); ++y) {
        const QRgb* in = line(y);
        for (int x = 0; x < w; ++x) sums[x] = add(sums[x], unpack(in[x]));
    }
    for (int y = 0; y < h; ++y) {
        QRgb* out = line(y);
        std::memcpy(slot(y), out, static_cast<std::size_t>(w) * sizeof(QRgb));
        const QRgb* in = y + r < h ? line(y + r) : nullptr;
        const QRgb* gone = y - r >= 0 ? slot(y - r) : nullptr;
        for (int x = 0; x < w; ++x) {
            Sums s = in ? add(sums[x], unpack(in[x])) : sums[x];
            out[x] = div(s);
            sums[x] = gone ? sub(s, unpack(gone[x])) : s;
        }
    }
}

}  // namespace

void box_blur(QImage& img, int radius_x, int radius_y) {
    if (img.format() != QImage::Format_ARGB32_Premultiplied)
        img.convertTo(QImage::Format_ARGB32_Premultiplied);
    const int w = img.width(), h = img.height();
    if (w == 0 || h == 0) return;
    radius_x = std::clamp(radius_x, 0, 2000);
    radius_y = std::clamp(radius_y, 0, 2000);
    if (radius_x > 0) {
        const Divider div(2 * radius_x + 1);
        std::vector<QRgb> src;
        for (int y = 0; y < h; ++y)
            blur_row(reinterpret_cast<QRgb*>(img.scanLine(y)), w, radius_x, div, src);
    }
    if (radius_y > 0) blur_columns(img, radius_y, Divider(2 * radius_y + 1));
}

void blit(QPainter& p, QPoint at, const QImage& img) {
    if (const DirectPixels* direct = DirectPixels::of(p);
        direct && blendable(img) && p.compositionMode() == QPainter::CompositionMode_SourceOver) {
        blend_over(*direct, at, img, p.opacity());
        return;
    }
    // Each change of the painter's state costs a pass through the engine's state: hundreds of
    // blits a frame make only the changes they need.
    const QTransform world = p.worldTransform();
    const bool moved = !world.isIdentity();
    const bool smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
    if (moved) p.setWorldTransform(QTransform());
    if (smooth) p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(at, img);
    if (smooth) p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (moved) p.setWorldTransform(world);
}

}  // namespace tavik::qt
