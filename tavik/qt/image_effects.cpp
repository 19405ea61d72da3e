#include "tavik/qt/image_effects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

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

// Exact division by the window for sums up to 255 * window (window < 4096): the quotient of
// a multiply by the rounded-up reciprocal.
struct Divider {
    uint64_t m;
    explicit Divider(int d) : m((uint64_t{1} << 32) / static_cast<uint64_t>(d) + 1) {}
    uint32_t operator()(uint32_t v) const { return static_cast<uint32_t>((v * m) >> 32); }
};

// The horizontal pass over one row of `n` pixels.
void blur_row(QRgb* px, int n, int r, const Divider& div, std::vector<QRgb>& src) {
    src.assign(px, px + n);
    uint32_t sa = 0, sr = 0, sg = 0, sb = 0;
    auto add = [&](int i) {
        const QRgb v = src[i];
        sa += qAlpha(v);
        sr += qRed(v);
        sg += qGreen(v);
        sb += qBlue(v);
    };
    auto sub = [&](int i) {
        const QRgb v = src[i];
        sa -= qAlpha(v);
        sr -= qRed(v);
        sg -= qGreen(v);
        sb -= qBlue(v);
    };
    for (int i = 0; i < std::min(r, n); ++i) add(i);
    for (int i = 0; i < n; ++i) {
        if (i + r < n) add(i + r);
        px[i] = qRgba(div(sr), div(sg), div(sb), div(sa));
        if (i - r >= 0) sub(i - r);
    }
}

// The vertical pass, a row at a time with a running sum per column, so memory is read in order.
// The rows still to be subtracted are kept as they were before being overwritten, in a ring.
void blur_columns(QImage& img, int r, const Divider& div) {
    const int w = img.width(), h = img.height();
    const std::size_t kept = static_cast<std::size_t>(r) + 1;
    std::vector<QRgb> ring(kept * static_cast<std::size_t>(w));
    std::vector<uint32_t> sums(static_cast<std::size_t>(w) * 4, 0);
    auto accumulate = [&](const QRgb* row, int sign) {
        uint32_t* s = sums.data();
        for (int x = 0; x < w; ++x, s += 4) {
            const QRgb v = row[x];
            s[0] += static_cast<uint32_t>(sign * qAlpha(v));
            s[1] += static_cast<uint32_t>(sign * qRed(v));
            s[2] += static_cast<uint32_t>(sign * qGreen(v));
            s[3] += static_cast<uint32_t>(sign * qBlue(v));
        }
    };
    auto line = [&](int y) { return reinterpret_cast<QRgb*>(img.scanLine(y)); };
    auto slot = [&](int y) { return ring.data() + (static_cast<std::size_t>(y) % kept) * w; };
    for (int y = 0; y < std::min(r, h); ++y) accumulate(line(y), 1);
    for (int y = 0; y < h; ++y) {
        if (y + r < h) accumulate(line(y + r), 1);
        QRgb* out = line(y);
        std::memcpy(slot(y), out, static_cast<std::size_t>(w) * sizeof(QRgb));
        const uint32_t* s = sums.data();
        for (int x = 0; x < w; ++x, s += 4)
            out[x] = qRgba(div(s[1]), div(s[2]), div(s[3]), div(s[0]));
        if (y - r >= 0) accumulate(slot(y - r), -1);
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

}  // namespace tavik::qt
