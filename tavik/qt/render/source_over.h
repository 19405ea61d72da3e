// The raster engine's source-over arithmetic on premultiplied ARGB32 pixels, for the blends
// that write a painter's pixels directly: the same rounding, so what they draw matches what the
// painter would have drawn.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavik::qt::source_over {

// The painter's opacity as the raster engine keeps it: out of 256.
inline int opacity_256(double opacity) {
    return static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 256));
}

// x * a / 255 for each 8-bit channel of x, rounded as the raster engine rounds it.
inline uint32_t byte_mul(uint32_t x, uint32_t a) {
    uint32_t t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

// One source-over step: `s` (premultiplied) at factor `k` out of 255 (256: as it is) over `d`.
inline uint32_t over(uint32_t s, uint32_t d, int k) {
    if (k < 255) s = byte_mul(s, static_cast<uint32_t>(k));
    const uint32_t a = s >> 24;
    if (a == 255) return s;
    return s + byte_mul(d, 255 - a);
}

// x * a / 255 + y * b / 255 for each channel, rounded once: an opaque source at factor `a`
// (b = 255 - a) over `y`, which the engine draws as a copy faded into the target.
inline uint32_t interpolate(uint32_t x, uint32_t a, uint32_t y, uint32_t b) {
    uint32_t t = (x & 0xff00ff) * a + (y & 0xff00ff) * b;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

#if defined(__SSE2__)
// Each 16-bit lane (below 255 * 255) divided by 255, rounded as byte_mul() does.
inline __m128i div255(__m128i t) {
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(0x80)), 8);
}

// Two pixels as 16-bit lanes (b, g, r, a each), source-over `d`, scaled first by `k` (< 255)
// when `scaled`.
inline __m128i over16(__m128i s, __m128i d, bool scaled, __m128i k) {
    if (scaled) s = div255(_mm_mullo_epi16(s, k));
    __m128i a = _mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3));
    a = _mm_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i ia = _mm_sub_epi16(_mm_set1_epi16(255), a);
    return _mm_add_epi16(s, div255(_mm_mullo_epi16(d, ia)));
}

// Two pixels as 16-bit lanes: `s` at factor `k` (< 255) faded into `d`, as interpolate() does.
inline __m128i interpolate16(__m128i s, __m128i d, __m128i k) {
    const __m128i ik = _mm_sub_epi16(_mm_set1_epi16(255), k);
    return div255(_mm_add_epi16(_mm_mullo_epi16(s, k), _mm_mullo_epi16(d, ik)));
}
#endif

}  // namespace tavik::qt::source_over
