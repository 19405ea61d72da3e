#include "tavik/qt/scaled_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tavik/qt/source_over.h"

namespace tavik::qt {

namespace {

using source_over::over;

// Positions and coverage in 16.16 fixed point, as the raster engine samples and rasterizes.
constexpr int64_t ONE = 1 << 16;

// The largest side of a source the engine's 16.16 positions hold.
constexpr int MAX_SIDE = (1 << 15) - 1;

// A rectangle narrower or lower than this covers less than 1/255 of any pixel: the engine's
// coverage rounds it to nothing.
constexpr double LEAST_EXTENT = 1.0 / 256;

// A source wider than twice what it is drawn at has columns no output pixel reads.
constexpr double DENSE_STEP = 2;

// One axis of the drawing: the device pixels the rectangle reaches inside the clip, how much of
// each it covers, and where the centre of each falls in the source.
struct Axis {
    int first = 0;            // the first device pixel reached
    std::vector<int> cover;   // per pixel from `first`, the part covered, out of ONE
    std::vector<int> index;   // the source pixel at or before its centre (-1 up to n - 1)
    std::vector<int> weight;  // the share of the source pixel after that, out of 256
    int size() const { return static_cast<int>(cover.size()); }
};

// The rectangle from `lo` over `len` device pixels, drawing `n` source pixels, within the
// device pixels [clip_lo, clip_hi).
Axis make_axis(double lo, double len, int n, int clip_lo, int clip_hi) {
    Axis a;
    const double from = std::max(lo, double(clip_lo));
    const double to = std::min(lo + len, double(clip_hi));
    if (!(from < to)) return a;
    const auto from16 = static_cast<int64_t>(from * ONE), to16 = static_cast<int64_t>(to * ONE);
    if (from16 >= to16) return a;
    a.first = static_cast<int>(from16 >> 16);
    const int last = static_cast<int>((to16 - 1) >> 16);
    const double step = n / len, origin = -lo * step;
    const std::size_t count = static_cast<std::size_t>(last - a.first + 1);
    a.cover.reserve(count);
    a.index.reserve(count);
    a.weight.reserve(count);
    for (int p = a.first; p <= last; ++p) {
        const int64_t at = int64_t(p) << 16;
        a.cover.push_back(static_cast<int>(std::min(at + ONE, to16) - std::max(at, from16)));
        // The source position of the pixel's centre less half a source pixel: the pixel
        // before it and the share of the one after.
        const int64_t f = static_cast<int64_t>((step * (p + 0.5) + origin) * ONE) - ONE / 2;
        a.index.push_back(static_cast<int>(f >> 16));
        a.weight.push_back(static_cast<int>((f & 0xffff) >> 8));
    }
    return a;
}

// The source columns one output row mixes (its "slots"), and for each output pixel the slot of
// the column before its centre; the column after is in the next slot.
struct Columns {
    std::vector<int> source;
    std::vector<int> slot;
};

Columns make_columns(const Axis& x, int n) {
    Columns c;
    const int out = x.size();
    c.slot.resize(static_cast<std::size_t>(out));
    auto clamped = [n](int i) { return std::clamp(i, 0, n - 1); };
    const int base = x.index.front();
    const int span = x.index.back() + 2 - base;
    if (span <= DENSE_STEP * out) {
        // Every column from the first needed to the last, the edge ones repeated.
        c.source.resize(static_cast<std::size_t>(span));
        for (int s = 0; s < span; ++s) c.source[std::size_t(s)] = clamped(base + s);
        for (int p = 0; p < out; ++p) c.slot[std::size_t(p)] = x.index[std::size_t(p)] - base;
    } else {
        // Scaled down more than twice: only the two columns of each output pixel.
        c.source.resize(2 * static_cast<std::size_t>(out));
        for (int p = 0; p < out; ++p) {
            c.source[2 * std::size_t(p)] = clamped(x.index[std::size_t(p)]);
            c.source[2 * std::size_t(p) + 1] = clamped(x.index[std::size_t(p)] + 1);
            c.slot[std::size_t(p)] = 2 * p;
        }
    }
    return c;
}

// The slot's column of `top` and `bottom` mixed vertically, `wy` / 256 of the bottom, rounded
// down as the engine does.
void mix_one(const uint32_t* top, const uint32_t* bottom, int wy, uint32_t alpha_or, int column,
             uint16_t* out) {
    const uint32_t t = top[column] | alpha_or, b = bottom[column] | alpha_or;
    for (int ch = 0; ch < 4; ++ch)
        out[ch] = static_cast<uint16_t>(
            (((t >> (8 * ch)) & 0xff) * uint32_t(256 - wy) + ((b >> (8 * ch)) & 0xff) * uint32_t(wy)) >>
            8);
}

// Every slot of `columns` mixed from two source rows into `out` (four 16-bit channels a slot).
void mix_rows(const uint32_t* top, const uint32_t* bottom, int wy, uint32_t alpha_or,
              const std::vector<int>& columns, uint16_t* out) {
    const int n = static_cast<int>(columns.size());
    int s = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i or2 = _mm_set1_epi32(static_cast<int>(alpha_or));
    const __m128i wb = _mm_set1_epi16(static_cast<short>(wy));
    const __m128i wt = _mm_set1_epi16(static_cast<short>(256 - wy));
    for (; s + 2 <= n; s += 2) {
        const int c = columns[std::size_t(s)];
        if (columns[std::size_t(s) + 1] != c + 1) {
            mix_one(top, bottom, wy, alpha_or, c, out + 4 * s);
            mix_one(top, bottom, wy, alpha_or, columns[std::size_t(s) + 1], out + 4 * s + 4);
            continue;
        }
        const __m128i t = _mm_unpacklo_epi8(
            _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + c)), or2), zero);
        __m128i m = t;
        if (wy != 0) {
            const __m128i b = _mm_unpacklo_epi8(
                _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom + c)), or2),
                zero);
            m = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(t, wt), _mm_mullo_epi16(b, wb)), 8);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * s), m);
    }
#endif
    for (; s < n; ++s) mix_one(top, bottom, wy, alpha_or, columns[std::size_t(s)], out + 4 * s);
}

// The output pixel from its two mixed slots, `wx` / 256 of the second, rounded down.
uint32_t mix_across(const uint16_t* slot, int wx) {
    uint32_t px = 0;
    for (int ch = 0; ch < 4; ++ch)
        px |= ((slot[ch] * uint32_t(256 - wx) + slot[ch + 4] * uint32_t(wx)) >> 8) << (8 * ch);
    return px;
}

}  // namespace

bool scalable(const QImage& img) {
    return (img.format() == QImage::Format_RGB32 ||
            img.format() == QImage::Format_ARGB32_Premultiplied) &&
           !img.isNull() && img.width() <= MAX_SIDE && img.height() <= MAX_SIDE;
}

void scaled_over(const DirectPixels& to, const QRectF& dev, const QImage& src, double opacity) {
    const int o = source_over::opacity_256(opacity);
    if (o == 0 || !scalable(src) || !std::isfinite(dev.x()) || !std::isfinite(dev.y()) ||
        !std::isfinite(dev.width()) || !std::isfinite(dev.height()) ||
        dev.width() < LEAST_EXTENT || dev.height() < LEAST_EXTENT)
        return;
    const QRect clip = to.clip() & to.image().rect();
    if (clip.isEmpty()) return;
    const Axis xs = make_axis(dev.x(), dev.width(), src.width(), clip.left(), clip.right() + 1);
    const Axis ys = make_axis(dev.y(), dev.height(), src.height(), clip.top(), clip.bottom() + 1);
    if (xs.size() == 0 || ys.size() == 0) return;

    const int out_w = xs.size();
    const Columns columns = make_columns(xs, src.width());
    std::vector<uint16_t> mixed(columns.source.size() * 4);
    // Per output pixel, the weights of its two slots, four channels each.
    std::vector<uint16_t> weights(static_cast<std::size_t>(out_w) * 8);
    for (int p = 0; p < out_w; ++p)
        for (int ch = 0; ch < 4; ++ch) {
            weights[std::size_t(p) * 8 + std::size_t(ch)] =
                static_cast<uint16_t>(256 - xs.weight[std::size_t(p)]);
            weights[std::size_t(p) * 8 + 4 + std::size_t(ch)] =
                static_cast<uint16_t>(xs.weight[std::size_t(p)]);
        }
    // The output pixels the rectangle covers whole across: all but perhaps the first and last.
    const int whole_first = xs.cover.front() == ONE ? 0 : 1;
    const int whole_last = xs.cover.back() == ONE ? out_w - 1 : out_w - 2;

    const bool opaque = src.format() == QImage::Format_RGB32;
    const uint32_t alpha_or = opaque ? 0xff000000u : 0;
    const int k_whole = (255 * o) >> 8;  // the factor of a covered pixel, 255 at full opacity
    uchar* bits = to.image().bits();
    const qsizetype stride = to.image().bytesPerLine();
    const uchar* src_bits = src.constBits();
    const qsizetype src_stride = src.bytesPerLine();
    auto src_row = [&](int y) {
        return reinterpret_cast<const uint32_t*>(src_bits +
                                                 std::clamp(y, 0, src.height() - 1) * src_stride);
    };

    for (int r = 0; r < ys.size(); ++r) {
        const int sy = ys.index[std::size_t(r)];
        mix_rows(src_row(sy), src_row(sy + 1), ys.weight[std::size_t(r)], alpha_or,
                 columns.source, mixed.data());
        uint32_t* d = reinterpret_cast<uint32_t*>(bits + (ys.first + r) * stride) + xs.first;
        const int row_cover = ys.cover[std::size_t(r)];
        auto one = [&](int p) {
            const int cover = static_cast<int>(
                (int64_t(row_cover) * (int64_t(xs.cover[std::size_t(p)]) * 255)) >> 32);
            const int k = (cover * o) >> 8;
            if (k == 0) return;
            const uint32_t px =
                mix_across(&mixed[std::size_t(columns.slot[std::size_t(p)]) * 4],
                           xs.weight[std::size_t(p)]);
            if (px != 0) d[p] = over(px, d[p], k);
        };
        if (row_cover != ONE) {
            for (int p = 0; p < out_w; ++p) one(p);
            continue;
        }
        int p = 0;
        for (; p < whole_first; ++p) one(p);
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i kk = _mm_set1_epi16(static_cast<short>(k_whole));
        const __m128i alpha255 = _mm_set1_epi32(255);
        // Two output pixels as 16-bit channels.
        auto two = [&](int q) {
            const __m128i a = _mm_mullo_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                    &mixed[std::size_t(columns.slot[std::size_t(q)]) * 4])),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(&weights[std::size_t(q) * 8])));
            const __m128i b = _mm_mullo_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                    &mixed[std::size_t(columns.slot[std::size_t(q) + 1]) * 4])),
                _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(&weights[std::size_t(q) * 8 + 8])));
            return _mm_srli_epi16(
                _mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)), 8);
        };
        for (; p + 4 <= whole_last + 1; p += 4) {
            const __m128i lo = two(p), hi = two(p + 2);
            const __m128i out = _mm_packus_epi16(lo, hi);
            if (k_whole == 255) {
                // Opaque pixels cover the target: it is not read.
                if (opaque || _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(out, 24),
                                                                alpha255)) == 0xffff) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + p), out);
                    continue;
                }
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(out, zero)) == 0xffff) continue;
            }
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p));
            const __m128i rlo =
                source_over::over16(lo, _mm_unpacklo_epi8(dv, zero), k_whole < 255, kk);
            const __m128i rhi =
                source_over::over16(hi, _mm_unpackhi_epi8(dv, zero), k_whole < 255, kk);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + p), _mm_packus_epi16(rlo, rhi));
        }
#endif
        for (; p < out_w; ++p) one(p);
    }
}

}  // namespace tavik::qt
