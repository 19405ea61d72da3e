/*
 * Blends premultiplied 32-bit pixels over a target, either one to one or stretched to twice their
 * width, with portable, SSE2 and AVX2 forms of each step. kernels() hands out a set of three
 * functions. The first blends a whole area by itself; the other two form a chain, where the mixing
 * kernel turns two source rows into 16-bit columns and the stretching kernel filters those
 * sideways and blends the result. Vector loops do whole steps and pass what is left to a narrower
 * form, except in the AVX2 area blends, which mask it. The kernels keep no state, and a change to
 * the arithmetic of one form has to be made in the others too.
 */
#include "tavik/qt/render/blend_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__)
#include <immintrin.h>
#endif
#endif

namespace tavik::qt::blend {

namespace {

void over_row_portable(const uint32_t* s, uint32_t* d, int n, int k, uint32_t alpha_or) {
    for (int x = 0; x < n; ++x) {
        const uint32_t px = s[x] | alpha_or;
        // A premultiplied pixel of 0 adds no colour and covers nothing, so the target is neither
        // read nor written.
        if (px != 0) d[x] = over(px, d[x], k);
    }
}

void over_area_portable(const Area& a, int k, uint32_t alpha_or) {
    for (int y = 0; y < a.h; ++y) {
        a.prefetch_ahead(y);
        // The stride is a ptrdiff_t, so the row offset is computed at that width and not as an
        // int.
        over_row_portable(a.s + y * a.s_stride, a.d + y * a.d_stride, a.w, k, alpha_or);
    }
}

// The mixed channels carry the stretch's rounding: 3 (3a + b + 2) + (3a' + b' + 2) is
// 3 (3a + b) + (3a' + b') + 8, so an output channel is (3 c + n) / 16, rounded down.
constexpr int MIX_BIAS = 2;

// Each pixel becomes four entries, lowest byte first. For 255 in both rows an entry is 3 * 255 +
// 255 + 2 = 1022, and the stretch makes (3 * 1022 + 1022) >> 4 = 255 of it; for 0 in both it is 2,
// and 8 >> 4 gives 0. Flat areas thus keep their exact value, and the largest sum, 4088, fits 16
// bits.
void mix_row_portable(const uint32_t* a, const uint32_t* b, int n, uint32_t alpha_or, uint16_t* m) {
    for (int i = 0; i < n; ++i, m += 4) {
        const uint32_t pa = a[i] | alpha_or, pb = b[i] | alpha_or;
        for (int ch = 0; ch < 4; ++ch)
            m[ch] = static_cast<uint16_t>(3 * ((pa >> (8 * ch)) & 0xff) +
                                          ((pb >> (8 * ch)) & 0xff) + MIX_BIAS);
    }
}

// Reads one column before `m` and one after the last pair, so the caller's buffer must hold a
// valid column at both ends. Writes 2 * pairs pixels at most.
void stretch_row_portable(const uint16_t* m, uint32_t* d, int pairs, int k) {
    for (int i = 0; i < pairs; ++i, m += 4, d += 2)
        for (int right = 0; right < 2; ++right) {
            const uint32_t px = stretched(m, right != 0);
            if (px != 0) d[right] = over(px, d[right], k);
        }
}

#if defined(__SSE2__)
using source_over::div255;
using source_over::over16;

// An opaque source at factor k < 256 covers alpha k of the target: with constant weights there is
// no alpha to spread per pixel.
void over_row_opaque_sse2(const uint32_t* s, uint32_t* d, int n, int k) {
    // The scaled alpha of an opaque pixel is exactly k, so k and 255 - k serve as weights for
    // every channel. With k = 128, a source channel of 200 gives 100 and a target channel of 100
    // gives 50, which add up to 150.
    const __m128i zero = _mm_setzero_si128(), opaque = _mm_set1_epi32(int(0xff000000u));
    const __m128i kk = _mm_set1_epi16(static_cast<short>(k));
    const __m128i ik = _mm_set1_epi16(static_cast<short>(255 - k));
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i sv =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)), opaque);
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        const __m128i lo = _mm_add_epi16(div255(_mm_mullo_epi16(_mm_unpacklo_epi8(sv, zero), kk)),
                                         div255(_mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), ik)));
        const __m128i hi = _mm_add_epi16(div255(_mm_mullo_epi16(_mm_unpackhi_epi8(sv, zero), kk)),
                                         div255(_mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), ik)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
    }
    // The last zero to three pixels. The alpha bits are a constant here because over_area_sse2()
    // takes this path only for an opaque source.
    over_row_portable(s + x, d + x, n - x, k, 0xff000000u);
}

// Four pixels a step: all clear ones leave the target unread, all opaque ones at factor 256 are
// copied.
template <bool scaled>
void over_row_sse2_at(const uint32_t* s, uint32_t* d, int n, int k, uint32_t alpha_or) {
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi32(255);
    const __m128i or4 = _mm_set1_epi32(static_cast<int>(alpha_or));
    const __m128i kk = _mm_set1_epi16(static_cast<short>(scaled ? k : 255));
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i sv =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)), or4);
        // All 16 byte flags are set only if all four pixels are 0. One visible pixel among them
        // sends the whole group on to the blend, which leaves the target as it is under the clear
        // ones.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(sv, zero)) == 0xffff) continue;
        // The shift leaves just the alpha of each pixel to compare with 255. With a factor below
        // 256 even an opaque source lets the target show through, so the copy is limited to the
        // unscaled form.
        if (!scaled && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(sv, 24), full)) == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), sv);
            continue;
        }
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        // Interleaving with zero widens bytes to 16 bits: pixels 0 and 1 here, 2 and 3 in `hi`.
        // The pack below joins them in the same order.
        const __m128i lo =
            over16(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero), scaled, kk);
        const __m128i hi =
            over16(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero), scaled, kk);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
    }
    over_row_portable(s + x, d + x, n - x, k, alpha_or);
}

void over_area_sse2(const Area& a, int k, uint32_t alpha_or) {
    for (int y = 0; y < a.h; ++y) {
        a.prefetch_ahead(y);
        const uint32_t* s = a.s + y * a.s_stride;
        uint32_t* d = a.d + y * a.d_stride;
        // Factor 256 has to be tested first: it means the source as it is, and the opaque row
        // would turn it into a target weight of 255 - 256 = -1.
        if (k == 256)
            over_row_sse2_at<false>(s, d, a.w, k, alpha_or);
        else if (alpha_or != 0)
            over_row_opaque_sse2(s, d, a.w, k);
        else
            over_row_sse2_at<true>(s, d, a.w, k, alpha_or);
    }
}

// Four pixels a step.
void mix_row_sse2(const uint32_t* a, const uint32_t* b, int n, uint32_t alpha_or, uint16_t* m) {
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(MIX_BIAS);
    const __m128i or4 = _mm_set1_epi32(static_cast<int>(alpha_or));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i pa =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)), or4);
        const __m128i pb =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), or4);
        // Three times `wa` is built from additions, with the bias slipped into one of them, so no
        // multiply is needed.
        auto mix = [&](__m128i wa, __m128i wb) {
            return _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(wa, wa), _mm_add_epi16(wa, bias)), wb);
        };
        // Four entries per pixel, so each of the two registers stored holds two pixels and a step
        // fills 16 entries.
        auto* out = reinterpret_cast<__m128i*>(m + 4 * i);
        _mm_storeu_si128(out, mix(_mm_unpacklo_epi8(pa, zero), _mm_unpacklo_epi8(pb, zero)));
        _mm_storeu_si128(out + 1, mix(_mm_unpackhi_epi8(pa, zero), _mm_unpackhi_epi8(pb, zero)));
    }
    mix_row_portable(a + i, b + i, n - i, alpha_or, m + 4 * i);
}

// Two pairs (two mixed columns) a step.
template <bool scaled>
void stretch_row_sse2_at(const uint16_t* m, uint32_t* d, int pairs, int k) {
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi32(255);
    const __m128i kk = _mm_set1_epi16(static_cast<short>(scaled ? k : 255));
    int i = 0;
    for (; i + 2 <= pairs; i += 2) {
        const uint16_t* c = m + 4 * i;
        uint32_t* out = d + 2 * i;
        // `mid` holds columns i and i + 1. The loads four entries to either side hold the same
        // columns shifted by one, so each column lines up with its neighbour; the last one reaches
        // exactly one column past the final pair.
        const __m128i mid = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c - 4));
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 4));
        const __m128i mid3 = _mm_add_epi16(_mm_add_epi16(mid, mid), mid);
        const __m128i even = _mm_srli_epi16(_mm_add_epi16(mid3, left), 4);
        const __m128i odd = _mm_srli_epi16(_mm_add_epi16(mid3, right), 4);
        // `even` holds output pixels 0 and 2 and `odd` holds 1 and 3; taking their halves in turn
        // gives 0 1 and 2 3.
        const __m128i s_lo = _mm_unpacklo_epi64(even, odd);
        const __m128i s_hi = _mm_unpackhi_epi64(even, odd);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(s_lo, s_hi), zero)) == 0xffff) continue;
        // Packed only for the alpha test and the copy. The blend below uses the 16-bit halves,
        // which saves widening the source again.
        const __m128i px = _mm_packus_epi16(s_lo, s_hi);
        if (!scaled && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(px, 24), full)) == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), px);  // covers the target
            continue;
        }
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
        const __m128i lo = over16(s_lo, _mm_unpacklo_epi8(dv, zero), scaled, kk);
        const __m128i hi = over16(s_hi, _mm_unpackhi_epi8(dv, zero), scaled, kk);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lo, hi));
    }
    // The column before the new start is still in the buffer, so the left neighbour of the
    // remaining pair is the right one.
    stretch_row_portable(m + 4 * i, d + 2 * i, pairs - i, k);
}

// There is no separate form for opaque sources: the mixing kernel has already put the alpha bits
// into the columns, and an alpha of 255 throughout comes out of the stretch as 255.
void stretch_row_sse2(const uint16_t* m, uint32_t* d, int pairs, int k) {
    if (k == 256)
        stretch_row_sse2_at<false>(m, d, pairs, k);
    else
        stretch_row_sse2_at<true>(m, d, pairs, k);
}
#endif

#if defined(__SSE2__) && defined(__GNUC__)
// Set only where the compiler understands the target attribute used below; kernels() tests it
// before naming an AVX2 function.
#define TAVIK_BLEND_AVX2 1

// The SSE2 helpers on 256-bit registers: each 128-bit half as the SSE2 register would be. The
// helpers are inlined always: a call would pass its vectors through memory.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i div255x(__m256i t) {
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), _mm256_set1_epi16(0x80)), 8);
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i over16x(__m256i s, __m256i d,
                                                                   bool scaled, __m256i k) {
    // Scaling comes before the alpha is read, so the target's share follows the scaled source: an
    // opaque pixel at k = 128 has alpha 128 and leaves the target 127 of 255.
    if (scaled) s = div255x(_mm256_mullo_epi16(s, k));
    // Bytes 6 and 7 of each 8-byte pixel are its alpha; the shuffle copies them over all four
    // channels. The indices repeat because it works within each 128-bit half.
    const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,
                                            6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i ia = _mm256_sub_epi16(_mm256_set1_epi16(255), _mm256_shuffle_epi8(s, spread));
    return _mm256_add_epi16(s, div255x(_mm256_mullo_epi16(d, ia)));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i load8(const uint32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[gnu::target("avx2"), gnu::always_inline]] inline void store8(uint32_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Lambdas do not take their function's target, hence these helpers.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i weighed(__m256i s, __m256i d, __m256i k,
                                                                   __m256i ik) {
    return _mm256_add_epi16(div255x(_mm256_mullo_epi16(s, k)), div255x(_mm256_mullo_epi16(d, ik)));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i widened(const uint32_t* p,
                                                                   __m128i alpha_or) {
    return _mm256_cvtepu8_epi16(
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), alpha_or));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i load16(const uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The lanes of a row's last `rest` (< 8) pixels.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i tail_lanes(int rest) {
    // With rest = 3, lanes 0 to 2 become all ones and the others 0. The masked loads and stores
    // look at the top bit of each lane.
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(rest), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Eight pixels of an opaque source at factor k < 256 over `dv`.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i opaque8(__m256i sv, __m256i dv,
                                                                   __m256i k, __m256i ik) {
    const __m256i zero = _mm256_setzero_si256();
    // Unpacking gives pixels 0 1 4 5 and 2 3 6 7, since it works within 128-bit halves. The pack
    // works the same way and undoes this, so no permute is needed.
    return _mm256_packus_epi16(
        weighed(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero), k, ik),
        weighed(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero), k, ik));
}

[[gnu::target("avx2")]] void over_area_opaque_avx2(const Area& a, int k) {
    const __m256i opaque = _mm256_set1_epi32(int(0xff000000u));
    const __m256i kk = _mm256_set1_epi16(static_cast<short>(k));
    const __m256i ik = _mm256_set1_epi16(static_cast<short>(255 - k));
    // The width rounded down to whole steps: 21 pixels give 16 here and a tail of 5.
    const int full = a.w & ~7;
    const __m256i tail = tail_lanes(a.w - full);
    for (int y = 0; y < a.h; ++y) {
        a.prefetch_ahead(y);
        const uint32_t* s = a.s + y * a.s_stride;
        uint32_t* d = a.d + y * a.d_stride;
        for (int x = 0; x < full; x += 8)
            store8(d + x, opaque8(_mm256_or_si256(load8(s + x), opaque), load8(d + x), kk, ik));
        if (full == a.w) continue;
        // The alpha bits also land in the lanes that are off, which does no harm as the masked
        // store drops those lanes.
        const __m256i sv = _mm256_or_si256(
            _mm256_maskload_epi32(reinterpret_cast<const int*>(s + full), tail), opaque);
        const __m256i dv = _mm256_maskload_epi32(reinterpret_cast<const int*>(d + full), tail);
        // Pixels past the row's end are not written, so the area may end at the edge of the
        // target's memory, or beside pixels that must stay as they are.
        _mm256_maskstore_epi32(reinterpret_cast<int*>(d + full), tail, opaque8(sv, dv, kk, ik));
    }
}

// Eight pixels of `sv` over `dv`, scaled first by `k` (< 256).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i over8(__m256i sv, __m256i dv,
                                                                 bool scaled, __m256i k) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo =
        over16x(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero), scaled, k);
    const __m256i hi =
        over16x(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero), scaled, k);
    return _mm256_packus_epi16(lo, hi);
}

// Eight pixels a step: all clear ones leave the target unread, all opaque ones at factor 256 are
// copied. A row's last pixels are loaded and stored through a mask (clear where it is off).
template <bool scaled>
[[gnu::target("avx2")]] void over_area_avx2_at(const Area& a, int k, uint32_t alpha_or) {
    const __m256i alpha = _mm256_set1_epi32(int(0xff000000u));
    const __m256i or8 = _mm256_set1_epi32(static_cast<int>(alpha_or));
    // over16x() reads the factor only in the scaled form; the 255 is just a filler for the other
    // one.
    const __m256i kk = _mm256_set1_epi16(static_cast<short>(scaled ? k : 255));
    const int full = a.w & ~7;
    const __m256i tail = tail_lanes(a.w - full);
    const __m256i tail_or = _mm256_and_si256(or8, tail);
    for (int y = 0; y < a.h; ++y) {
        a.prefetch_ahead(y);
        const uint32_t* s = a.s + y * a.s_stride;
        uint32_t* d = a.d + y * a.d_stride;
        for (int x = 0; x < full; x += 8) {
            const __m256i sv = _mm256_or_si256(load8(s + x), or8);
            if (_mm256_testz_si256(sv, sv)) continue;
            // True when no alpha bit is missing in any of the eight pixels, that is when every
            // alpha is 255.
            if (!scaled && _mm256_testc_si256(sv, alpha))
                store8(d + x, sv);
            else
                store8(d + x, over8(sv, load8(d + x), scaled, kk));
        }
        if (full == a.w) continue;
        const __m256i sv = _mm256_or_si256(
            _mm256_maskload_epi32(reinterpret_cast<const int*>(s + full), tail), tail_or);
        if (_mm256_testz_si256(sv, sv)) continue;
        const __m256i dv = _mm256_maskload_epi32(reinterpret_cast<const int*>(d + full), tail);
        // The tail needs no copy case: at factor 256 an opaque pixel gives the target a weight of
        // 0, so the blend yields the source itself.
        _mm256_maskstore_epi32(reinterpret_cast<int*>(d + full), tail, over8(sv, dv, scaled, kk));
    }
}

// The same three cases as in over_area_sse2(), but chosen once for the area rather than for each
// row.
[[gnu::target("avx2")]] void over_area_avx2(const Area& a, int k, uint32_t alpha_or) {
    if (k == 256)
        over_area_avx2_at<false>(a, k, alpha_or);
    else if (alpha_or != 0)
        over_area_opaque_avx2(a, k);
    else
        over_area_avx2_at<true>(a, k, alpha_or);
}

// Four source pixels a step.
[[gnu::target("avx2")]] void mix_row_avx2(const uint32_t* a, const uint32_t* b, int n,
                                          uint32_t alpha_or, uint16_t* m) {
    const __m128i or4 = _mm_set1_epi32(static_cast<int>(alpha_or));
    const __m256i bias = _mm256_set1_epi16(MIX_BIAS);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        // This widening keeps the pixels in order across the whole register, unlike an unpack. The
        // columns therefore lie in `m` as the portable form writes them, which the stretch relies
        // on when it reads neighbours four entries away.
        const __m256i pa = widened(a + i, or4);
        const __m256i pa3 = _mm256_add_epi16(_mm256_add_epi16(pa, pa), _mm256_add_epi16(pa, bias));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(m + 4 * i),
                            _mm256_add_epi16(pa3, widened(b + i, or4)));
    }
    mix_row_sse2(a + i, b + i, n - i, alpha_or, m + 4 * i);
}

// Four pairs a step. Each 128-bit half holds two mixed columns, so the even and odd outputs
// interleave within halves and pack into the eight pixels in order.
template <bool scaled>
[[gnu::target("avx2")]] void stretch_row_avx2_at(const uint16_t* m, uint32_t* d, int pairs, int k) {
    const __m256i zero = _mm256_setzero_si256(), alpha = _mm256_set1_epi32(int(0xff000000u));
    const __m256i kk = _mm256_set1_epi16(static_cast<short>(scaled ? k : 255));
    int i = 0;
    // The load to the right covers columns i + 1 to i + 4, so this bound keeps it within the one
    // extra column after the last pair.
    for (; i + 4 <= pairs; i += 4) {
        const uint16_t* c = m + 4 * i;
        uint32_t* out = d + 2 * i;
        const __m256i mid = load16(c);
        const __m256i mid3 = _mm256_add_epi16(_mm256_add_epi16(mid, mid), mid);
        const __m256i even = _mm256_srli_epi16(_mm256_add_epi16(mid3, load16(c - 4)), 4);
        const __m256i odd = _mm256_srli_epi16(_mm256_add_epi16(mid3, load16(c + 4)), 4);
        const __m256i s_lo = _mm256_unpacklo_epi64(even, odd);
        const __m256i s_hi = _mm256_unpackhi_epi64(even, odd);
        const __m256i px = _mm256_packus_epi16(s_lo, s_hi);
        if (_mm256_testz_si256(px, px)) continue;
        if (!scaled && _mm256_testc_si256(px, alpha)) {
            store8(out, px);  // covers the target
            continue;
        }
        const __m256i dv = load8(out);
        const __m256i lo = over16x(s_lo, _mm256_unpacklo_epi8(dv, zero), scaled, kk);
        const __m256i hi = over16x(s_hi, _mm256_unpackhi_epi8(dv, zero), scaled, kk);
        store8(out, _mm256_packus_epi16(lo, hi));
    }
    // Up to three pairs remain: the SSE2 form takes two in one step and passes a single one to the
    // portable form.
    stretch_row_sse2_at<scaled>(m + 4 * i, d + 2 * i, pairs - i, k);
}

[[gnu::target("avx2")]] void stretch_row_avx2(const uint16_t* m, uint32_t* d, int pairs, int k) {
    if (k == 256)
        stretch_row_avx2_at<false>(m, d, pairs, k);
    else
        stretch_row_avx2_at<true>(m, d, pairs, k);
}
#endif

}  // namespace

// An opaque column (1022) beside a clear one (2) gives (3 * 1022 + 2) >> 4 = 191, about three
// quarters of 255. A channel cannot exceed 255, so the shifted channels never overlap. The
// neighbour is read without a bounds check.
uint32_t stretched(const uint16_t* c, bool right) {
    const uint16_t* n = right ? c + 4 : c - 4;
    uint32_t px = 0;
    for (int ch = 0; ch < 4; ++ch)
        px |= static_cast<uint32_t>((3 * c[ch] + n[ch]) >> 4) << (8 * ch);
    return px;
}

Kernels kernels([[maybe_unused]] SimdLevel simd) {
#if defined(TAVIK_BLEND_AVX2)
    // The widest form comes first; when AVX2 is not allowed, the choice falls through to SSE2.
    if (avx2_allowed(simd)) return {over_area_avx2, mix_row_avx2, stretch_row_avx2};
#endif
#if defined(__SSE2__)
    if (simd != SimdLevel::portable) return {over_area_sse2, mix_row_sse2, stretch_row_sse2};
#endif
    // Reached when the portable level is asked for, or in a build without SSE2, where `simd` is
    // not looked at.
    return {over_area_portable, mix_row_portable, stretch_row_portable};
}

}  // namespace tavik::qt::blend
