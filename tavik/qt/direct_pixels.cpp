#include "tavik/qt/direct_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavik::qt {

namespace {

thread_local const DirectPixels* innermost = nullptr;

// How many rows ahead of the one being blended the target's pixels are fetched.
constexpr int PREFETCH_ROWS = 2;

bool writable(const QImage& img) {
    return img.format() == QImage::Format_RGB32 ||
           img.format() == QImage::Format_ARGB32_Premultiplied;
}

// The painter's opacity as the raster engine applies it: a factor out of 255, or 256 for none.
int opacity_factor(double opacity) {
    const int o = static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 256));
    return o == 256 ? 256 : (o * 255) >> 8;
}

// x * a / 255 for each 8-bit channel of x, rounded as the raster engine rounds it.
uint32_t byte_mul(uint32_t x, uint32_t a) {
    uint32_t t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

// One source-over step: `s` (premultiplied) at factor `k` (256: as it is) over `d`.
uint32_t over(uint32_t s, uint32_t d, int k) {
    if (k != 256) s = byte_mul(s, static_cast<uint32_t>(k));
    const uint32_t a = s >> 24;
    if (a == 255) return s;
    return s + byte_mul(d, 255 - a);
}

#if defined(__SSE2__)
// Each 16-bit lane (below 255 * 255) divided by 255, rounded as byte_mul() does.
__m128i div255(__m128i t) {
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(0x80)), 8);
}

// Two pixels as 16-bit lanes (b, g, r, a each), source-over `d`, scaled first by `k` (< 256).
__m128i over16(__m128i s, __m128i d, bool scaled, __m128i k) {
    if (scaled) s = div255(_mm_mullo_epi16(s, k));
    __m128i a = _mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3));
    a = _mm_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i ia = _mm_sub_epi16(_mm_set1_epi16(255), a);
    return _mm_add_epi16(s, div255(_mm_mullo_epi16(d, ia)));
}

// Four pixels of `src` over four of `dst`.
void over4(const uint32_t* src, uint32_t* dst, int k, __m128i alpha_or) {
    const __m128i s =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), alpha_or);
    const __m128i zero = _mm_setzero_si128();
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xffff) return;  // all clear
    const __m128i alphas = _mm_srli_epi32(s, 24);
    if (k == 256 && _mm_movemask_epi8(_mm_cmpeq_epi32(alphas, _mm_set1_epi32(255))) == 0xffff) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), s);
        return;
    }
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    const __m128i kk = _mm_set1_epi16(static_cast<short>(k));
    const __m128i lo = over16(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), k != 256, kk);
    const __m128i hi = over16(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), k != 256, kk);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
}
#endif

// The rows of the bound image, found once per drawing (scanLine() checks for sharing each time).
struct Rows {
    uchar* bits;
    qsizetype stride;
    explicit Rows(QImage& img) : bits(img.bits()), stride(img.bytesPerLine()) {}
    uint32_t* operator[](int y) const { return reinterpret_cast<uint32_t*>(bits + y * stride); }
};

// Asks for `bytes` from `p` on to be brought into the cache.
void prefetch(const uint32_t* p, std::size_t bytes) {
#if defined(__SSE2__)
    const char* c = reinterpret_cast<const char*>(p);
    for (std::size_t b = 0; b < bytes + 63; b += 64) _mm_prefetch(c + b, _MM_HINT_T0);
#else
    (void)p;
    (void)bytes;
#endif
}

// The device rectangle `src` covers at `at`, cut to what the binding may change.
QRect covered(const DirectPixels& to, QPoint at, QSize size) {
    return QRect(at, size) & to.clip() & to.image().rect();
}

}  // namespace

DirectPixels::DirectPixels(const QPainter& painter, QImage& image, QRect clip)
    : painter_(&painter), image_(&image), clip_(clip), outer_(innermost) {
    if (writable(image)) innermost = this;
}

DirectPixels::~DirectPixels() {
    if (innermost == this) innermost = outer_;
}

const DirectPixels* DirectPixels::of(const QPainter& painter) {
    for (const DirectPixels* d = innermost; d; d = d->outer_)
        if (d->painter_ == &painter) return d;
    return nullptr;
}

bool blendable(const QImage& img) {
    return writable(img);
}

void blend_over(const DirectPixels& to, QPoint at, const QImage& src, double opacity) {
    const int k = opacity_factor(opacity);
    if (k == 0) return;
    const QRect r = covered(to, at, src.size());
    if (r.isEmpty()) return;
    const bool opaque = src.format() == QImage::Format_RGB32;
    const uint32_t alpha_or = opaque ? 0xff000000u : 0;
    const std::size_t row_bytes = static_cast<std::size_t>(r.width()) * 4;
    const Rows rows(to.image());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* s =
            reinterpret_cast<const uint32_t*>(src.constScanLine(y - at.y())) + (r.left() - at.x());
        uint32_t* d = rows[y] + r.left();
        // The target's rows lie a frame's width apart, too far apart for the hardware to guess:
        // a small object's next rows are asked for while this one is blended.
        if (y == r.top())
            for (int ahead = 0; ahead < PREFETCH_ROWS && y + ahead <= r.bottom(); ++ahead)
                prefetch(rows[y + ahead] + r.left(), row_bytes);
        if (y + PREFETCH_ROWS <= r.bottom())
            prefetch(rows[y + PREFETCH_ROWS] + r.left(), row_bytes);
        if (opaque && k == 256) {
            std::memcpy(d, s, row_bytes);
            continue;
        }
        int n = r.width(), x = 0;
#if defined(__SSE2__)
        const __m128i or4 = _mm_set1_epi32(static_cast<int>(alpha_or));
        for (; x + 4 <= n; x += 4) over4(s + x, d + x, k, or4);
#endif
        for (; x < n; ++x) {
            const uint32_t px = s[x] | alpha_or;
            if (px != 0) d[x] = over(px, d[x], k);
        }
    }
}

void stretch_twice_over(const DirectPixels& to, QPoint at, const QImage& src, double opacity) {
    const int k = opacity_factor(opacity);
    const int w = src.width(), h = src.height();
    if (k == 0 || w == 0 || h == 0) return;
    const QRect r = covered(to, at, QSize(2 * w, 2 * h));
    if (r.isEmpty()) return;
    const uint32_t alpha_or = src.format() == QImage::Format_RGB32 ? 0xff000000u : 0;
    const Rows rows(to.image());
    // One output row's source row mixed with its neighbour (3:1), as 16-bit channels, with the
    // edge pixels repeated once on each side.
    std::vector<uint16_t> mixed(static_cast<std::size_t>(w + 2) * 4);
    auto pixel_of = [&](const uint32_t* row, int x) { return row[x] | alpha_or; };
    // The output pixel from the mixed row: 3:1 with the left or the right neighbour, rounded.
    auto output = [&](int i, bool right) {
        const uint16_t* c = &mixed[static_cast<std::size_t>(i + 1) * 4];
        const uint16_t* n = right ? c + 4 : c - 4;
        uint32_t px = 0;
        for (int ch = 0; ch < 4; ++ch)
            px |= static_cast<uint32_t>((3 * c[ch] + n[ch] + 8) >> 4) << (8 * ch);
        return px;
    };
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const int oy = y - at.y();
        const int j = oy >> 1;
        const int jn = (oy & 1) ? std::min(j + 1, h - 1) : std::max(j - 1, 0);
        const auto* a = reinterpret_cast<const uint32_t*>(src.constScanLine(j));
        const auto* b = reinterpret_cast<const uint32_t*>(src.constScanLine(jn));
        // Only the source columns this row's output reaches, and one on each side.
        const int i0 = std::max(0, ((r.left() - at.x()) >> 1) - 1);
        const int i1 = std::min(w - 1, ((r.right() - at.x()) >> 1) + 1);
        int i = i0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i or2 = _mm_set1_epi32(static_cast<int>(alpha_or));
        for (; i + 2 <= i1 + 1; i += 2) {
            const __m128i pa = _mm_unpacklo_epi8(
                _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i)), or2), zero);
            const __m128i pb = _mm_unpacklo_epi8(
                _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i)), or2), zero);
            const __m128i m = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(pa, pa), pa), pb);
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(&mixed[static_cast<std::size_t>(i + 1) * 4]), m);
        }
#endif
        for (; i <= i1; ++i) {
            const uint32_t pa = pixel_of(a, i), pb = pixel_of(b, i);
            uint16_t* m = &mixed[static_cast<std::size_t>(i + 1) * 4];
            for (int ch = 0; ch < 4; ++ch)
                m[ch] = static_cast<uint16_t>(3 * ((pa >> (8 * ch)) & 0xff) +
                                              ((pb >> (8 * ch)) & 0xff));
        }
        std::copy_n(&mixed[static_cast<std::size_t>(i0 + 1) * 4], 4, &mixed[std::size_t(i0) * 4]);
        std::copy_n(&mixed[static_cast<std::size_t>(i1 + 1) * 4], 4,
                    &mixed[static_cast<std::size_t>(i1 + 2) * 4]);

        uint32_t* d = rows[y];
        int x = r.left();
        auto one = [&](int at_x) {
            const int ox = at_x - at.x();
            const uint32_t px = output(ox >> 1, ox & 1);
            if (px != 0) d[at_x] = over(px, d[at_x], k);
        };
        if ((x - at.x()) & 1) one(x++);
#if defined(__SSE2__)
        // Four output pixels (two source columns) at a time.
        const __m128i three = _mm_set1_epi16(3), eight = _mm_set1_epi16(8);
        const __m128i kk = _mm_set1_epi16(static_cast<short>(k == 256 ? 255 : k));
        for (; x + 4 <= r.right() + 1; x += 4) {
            const int i = (x - at.x()) >> 1;
            const uint16_t* c = &mixed[static_cast<std::size_t>(i + 1) * 4];
            const __m128i mid = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
            const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c - 4));
            const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 4));
            const __m128i mid3 = _mm_mullo_epi16(mid, three);
            const __m128i even = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(mid3, left), eight), 4);
            const __m128i odd = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(mid3, right), eight), 4);
            const __m128i s_lo = _mm_unpacklo_epi64(even, odd);
            const __m128i s_hi = _mm_unpackhi_epi64(even, odd);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(s_lo, s_hi), zero)) == 0xffff)
                continue;
            const __m128i out = _mm_packus_epi16(s_lo, s_hi);
            if (k == 256 && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(out, 24),
                                                              _mm_set1_epi32(255))) == 0xffff) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), out);  // covers the target
                continue;
            }
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
            const __m128i lo = over16(s_lo, _mm_unpacklo_epi8(dv, zero), k != 256, kk);
            const __m128i hi = over16(s_hi, _mm_unpackhi_epi8(dv, zero), k != 256, kk);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
        }
#endif
        for (; x <= r.right(); ++x) one(x);
    }
}

}  // namespace tavik::qt
