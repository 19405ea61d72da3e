// The raster engine's smooth scaled drawing, done over again: its rectangle rasterized with
// antialiased edges (each edge pixel covered by the fraction of it inside, rounded down), and
// each row fetched as one run from the first pixel covered, the source position stepped in 16.16
// fixed point from there and set afresh every FETCH_CHUNK pixels. Scaled down at most twice, a
// pixel mixes the two source rows around its centre and then the two columns, each step with
// 8-bit weights rounded down. Scaled down more, it mixes its four source pixels in one step with
// 4-bit weights, except the first pixels of a run that fall before the source's left edge or
// after its right one, and the last few, which are mixed as a source scaled down less is.
#include "tavik/qt/render/scaled_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tavik/qt/render/source_over.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tavik::qt {

namespace {

using source_over::over;

// Positions and coverage in 16.16 fixed point.
constexpr int64_t ONE = 1 << 16;

// The largest side of a source the 16.16 positions hold.
constexpr int MAX_SIDE = (1 << 15) - 1;

// The largest number of source pixels per device pixel whose 16.16 step fits 32 bits.
constexpr double MAX_STEP = 1 << 14;

// The pixels of a run fetched from one start position.
constexpr int FETCH_CHUNK = 2048;

// The source step (source pixels per device pixel, 16.16) above which the four-pixel filter is
// used.
constexpr int64_t TWO_STEP_LIMIT = 2 * ONE;

// The pixels the engine mixes together with the four-pixel filter: eight where the processor
// has its AVX2 path, four otherwise. What remains of a run is mixed in two steps.
int engine_group() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    static const int group = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                                     __builtin_cpu_supports("fma")
                                 ? 8
                                 : 4;
    return group;
#else
    return 4;
#endif
}

// One axis of the drawing: the device pixels the rectangle reaches inside the clip and how much
// of each it covers.
struct Axis {
    int first = 0;           // the first device pixel reached
    std::vector<int> cover;  // per pixel from `first`, the part covered, out of ONE
    double step = 0;         // source pixels per device pixel
    double origin = 0;       // the source position of device position 0
    int size() const { return static_cast<int>(cover.size()); }

    // The source position of pixel `p`'s centre (counted from `first`) less half a source pixel,
    // in 16.16, as the engine sets it at the start of a run.
    int64_t position(int p) const {
        return static_cast<int64_t>((step * (first + p + 0.5) + origin) * ONE) - ONE / 2;
    }
};

// The rectangle from `lo` over `len` device pixels, drawing `n` source pixels, within the
// device pixels [clip_lo, clip_hi).
Axis make_axis(double lo, double len, int n, int clip_lo, int clip_hi) {
    Axis a;
    a.step = n / len;
    a.origin = -lo * a.step;
    const double from = std::max(lo, double(clip_lo));
    const double to = std::min(lo + len, double(clip_hi));
    if (!(from < to)) return a;
    const auto from16 = static_cast<int64_t>(from * ONE), to16 = static_cast<int64_t>(to * ONE);
    if (from16 >= to16) return a;
    a.first = static_cast<int>(from16 >> 16);
    const int last = static_cast<int>((to16 - 1) >> 16);
    a.cover.reserve(static_cast<std::size_t>(last - a.first + 1));
    for (int p = a.first; p <= last; ++p) {
        const int64_t at = int64_t(p) << 16;
        a.cover.push_back(static_cast<int>(std::min(at + ONE, to16) - std::max(at, from16)));
    }
    return a;
}

// The coverage of a pixel out of 255, from its row's and its column's.
int coverage(int row, int column) {
    return static_cast<int>((int64_t(row) * (int64_t(column) * 255)) >> 32);
}

// Slots that hold consecutive source columns.
struct Stretch {
    int slot, column, count;
};

// How the pixels of one run of a row are made (a run: the pixels [lo, hi] of the row that are
// covered at all; all rows but perhaps the first and the last have the same).
struct Plan {
    int lo = 0, hi = -1;
    // The source columns each row mixes down ("slots"), and per pixel the slot of the column
    // before its centre (the one after is in the next slot) or -1 for a pixel mixed in two
    // steps from the source itself.
    std::vector<int> columns;
    std::vector<Stretch> stretches;
    std::vector<int> slot;
    // Per pixel, the weights of its two slots (four lanes each), out of 256 in all.
    std::vector<uint16_t> weights;
    // Per pixel mixed from the source: its two columns and the second one's 8-bit weight.
    std::vector<int> left, right, share;
    // Per pixel, where the pixels mixed from slots and wholly covered that follow it end.
    std::vector<int> plain_end;
};

Plan make_plan(const Axis& xs, int n, bool four_bit, int lo, int hi) {
    Plan plan;
    plan.lo = lo;
    plan.hi = hi;
    const std::size_t size = static_cast<std::size_t>(xs.size());
    plan.slot.assign(size, -1);
    plan.weights.assign(size * 8, 0);
    plan.left.assign(size, 0);
    plan.right.assign(size, 0);
    plan.share.assign(size, 0);
    std::vector<int64_t> fx(size, 0);
    const auto fdx = static_cast<int64_t>(static_cast<int>(xs.step * ONE));
    auto clamped = [n](int64_t i) { return static_cast<int>(std::clamp<int64_t>(i, 0, n - 1)); };
    auto set_weights = [&](int p, int second, int whole) {
        for (int ch = 0; ch < 4; ++ch) {
            plan.weights[std::size_t(p) * 8 + std::size_t(ch)] =
                static_cast<uint16_t>(whole - second);
            plan.weights[std::size_t(p) * 8 + 4 + std::size_t(ch)] = static_cast<uint16_t>(second);
        }
    };
    auto from_source = [&](int p) {
        plan.slot[std::size_t(p)] = -1;
        plan.left[std::size_t(p)] = clamped(fx[std::size_t(p)] >> 16);
        plan.right[std::size_t(p)] = clamped((fx[std::size_t(p)] >> 16) + 1);
        plan.share[std::size_t(p)] = static_cast<int>((fx[std::size_t(p)] & 0xffff) >> 8);
    };
    for (int start = lo; start <= hi; start += FETCH_CHUNK) {
        const int end = std::min(start + FETCH_CHUNK, hi + 1);
        int64_t f = xs.position(start);
        for (int p = start; p < end; ++p, f += fdx) fx[std::size_t(p)] = f;
        if (!four_bit) continue;
        int p = start;
        for (; p < end; ++p) {
            const int64_t x = fx[std::size_t(p)] >> 16;
            if (x >= 0 && x < n - 1) break;
            from_source(p);
        }
        const int64_t bounded =
            p < end
                ? std::min<int64_t>(end, p + ((int64_t(n - 1) << 16) - fx[std::size_t(p)]) / fdx)
                : end;
        const int group = engine_group();
        for (; p + group <= bounded; p += group)
            for (int q = p; q < p + group; ++q) {
                const int second = static_cast<int>(((fx[std::size_t(q)] & 0xffff) + 0x800) >> 12);
                plan.slot[std::size_t(q)] = 2 * q;
                set_weights(q, second, 16);
            }
        for (; p < end; ++p) from_source(p);
    }
    if (four_bit) {
        plan.columns.resize(2 * size);
        for (int p = lo; p <= hi; ++p) {
            plan.columns[2 * std::size_t(p)] = clamped(fx[std::size_t(p)] >> 16);
            plan.columns[2 * std::size_t(p) + 1] = clamped((fx[std::size_t(p)] >> 16) + 1);
        }
    } else {
        // Every column from the first one needed to the last, the edge ones repeated.
        const auto [least, most] = std::minmax_element(fx.begin() + lo, fx.begin() + hi + 1);
        const int64_t base = *least >> 16;
        const int64_t span = (*most >> 16) + 2 - base;
        plan.columns.resize(static_cast<std::size_t>(span));
        for (int64_t s = 0; s < span; ++s) plan.columns[std::size_t(s)] = clamped(base + s);
        for (int p = lo; p <= hi; ++p) {
            plan.slot[std::size_t(p)] = static_cast<int>((fx[std::size_t(p)] >> 16) - base);
            set_weights(p, static_cast<int>((fx[std::size_t(p)] & 0xffff) >> 8), 256);
        }
    }
    for (int i = 0; i < static_cast<int>(plan.columns.size()); ++i) {
        const int c = plan.columns[std::size_t(i)];
        // Scaled down more than twice, each pixel's two columns are mixed on their own.
        if (!plan.stretches.empty() && !(four_bit && i % 2 == 0)) {
            Stretch& last = plan.stretches.back();
            if (last.slot + last.count == i && last.column + last.count == c) {
                ++last.count;
                continue;
            }
        }
        plan.stretches.push_back({i, c, 1});
    }
    plan.plain_end.assign(size, 0);
    int end = static_cast<int>(size);
    for (int p = end - 1; p >= 0; --p) {
        const bool plain =
            p >= lo && p <= hi && plan.slot[std::size_t(p)] >= 0 && xs.cover[std::size_t(p)] == ONE;
        if (!plain) end = p;
        plan.plain_end[std::size_t(p)] = end;
    }
    return plan;
}

// The weights of the two source rows for one output row, and the shift that takes their sum
// to the mixed value.
struct RowMix {
    const uint32_t* top;
    const uint32_t* bottom;
    int top_weight, bottom_weight, shift;
    int share;  // the bottom row's 8-bit weight, for pixels mixed from the source
};

// One column of the two rows mixed down into four 16-bit lanes.
void mix_one(const RowMix& m, uint32_t alpha_or, int column, uint16_t* out) {
    const uint32_t t = m.top[column] | alpha_or, b = m.bottom[column] | alpha_or;
    for (int ch = 0; ch < 4; ++ch)
        out[ch] = static_cast<uint16_t>((((t >> (8 * ch)) & 0xff) * uint32_t(m.top_weight) +
                                         ((b >> (8 * ch)) & 0xff) * uint32_t(m.bottom_weight)) >>
                                        m.shift);
}

// `count` consecutive source columns of the two rows, from `from` on, mixed down into `out`.
void mix_run(const RowMix& m, uint32_t alpha_or, int from, int count, uint16_t* out) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(alpha_or));
    const __m128i wt = _mm_set1_epi16(static_cast<short>(m.top_weight));
    const __m128i wb = _mm_set1_epi16(static_cast<short>(m.bottom_weight));
    const __m128i shift = _mm_cvtsi32_si128(m.shift);
    const uint32_t* top = m.top + from;
    const uint32_t* bottom = m.bottom + from;
    auto mix = [&](__m128i t, __m128i b) {
        return _mm_srl_epi16(_mm_add_epi16(_mm_mullo_epi16(t, wt), _mm_mullo_epi16(b, wb)), shift);
    };
    for (; i + 4 <= count; i += 4) {
        const __m128i t =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i)), alpha);
        const __m128i b =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i)), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                         mix(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 8),
                         mix(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero)));
    }
    for (; i + 2 <= count; i += 2) {
        const __m128i t =
            _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + i)), alpha);
        const __m128i b =
            _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom + i)), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                         mix(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero)));
    }
#endif
    for (; i < count; ++i) mix_one(m, alpha_or, from + i, out + 4 * i);
}

#if defined(__GNUC__) && defined(__x86_64__)
// Four consecutive columns of two rows mixed down, with AVX2.
[[gnu::target("avx2")]] void mix_four_avx2(const uint32_t* top, const uint32_t* bottom,
                                           __m128i alpha, __m256i wt, __m256i wb, __m128i shift,
                                           uint16_t* out) {
    const __m256i t = _mm256_cvtepu8_epi16(
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top)), alpha));
    const __m256i b = _mm256_cvtepu8_epi16(
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom)), alpha));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(out),
        _mm256_srl_epi16(_mm256_add_epi16(_mm256_mullo_epi16(t, wt), _mm256_mullo_epi16(b, wb)),
                         shift));
}

// mix_run() four columns at a time.
[[gnu::target("avx2")]] void mix_run_avx2(const RowMix& m, uint32_t alpha_or, int from, int count,
                                          uint16_t* out) {
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(alpha_or));
    const __m256i wt = _mm256_set1_epi16(static_cast<short>(m.top_weight));
    const __m256i wb = _mm256_set1_epi16(static_cast<short>(m.bottom_weight));
    const __m128i shift = _mm_cvtsi32_si128(m.shift);
    const uint32_t* top = m.top + from;
    const uint32_t* bottom = m.bottom + from;
    int i = 0;
    for (; i + 4 <= count; i += 4)
        mix_four_avx2(top + i, bottom + i, alpha, wt, wb, shift, out + 4 * i);
    if (i < count) mix_run(m, alpha_or, from + i, count - i, out + 4 * i);
}

#endif

// Every slot of the plan mixed down into `out` (four 16-bit lanes a slot).
void mix_rows(const RowMix& m, uint32_t alpha_or, const std::vector<Stretch>& stretches,
              SimdLevel simd, uint16_t* out) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(alpha_or));
    const __m128i wt = _mm_set1_epi16(static_cast<short>(m.top_weight));
    const __m128i wb = _mm_set1_epi16(static_cast<short>(m.bottom_weight));
    const __m128i shift = _mm_cvtsi32_si128(m.shift);
#endif
    for (const Stretch& s : stretches) {
#if defined(__SSE2__)
        // The two columns of one pixel scaled down more than twice.
        if (s.count == 2) {
            const __m128i t = _mm_unpacklo_epi8(
                _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m.top + s.column)),
                             alpha),
                zero);
            const __m128i b = _mm_unpacklo_epi8(
                _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m.bottom + s.column)),
                             alpha),
                zero);
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(out + 4 * s.slot),
                _mm_srl_epi16(_mm_add_epi16(_mm_mullo_epi16(t, wt), _mm_mullo_epi16(b, wb)),
                              shift));
            continue;
        }
#endif
#if defined(__GNUC__) && defined(__x86_64__)
        if (s.count >= 8 && avx2_allowed(simd)) {
            mix_run_avx2(m, alpha_or, s.column, s.count, out + 4 * s.slot);
            continue;
        }
#endif
        mix_run(m, alpha_or, s.column, s.count, out + 4 * s.slot);
    }
}

// A pixel from its two mixed slots and their weights.
uint32_t mix_across(const uint16_t* slot, const uint16_t* weights) {
    uint32_t px = 0;
    for (int ch = 0; ch < 4; ++ch)
        px |= ((slot[ch] * uint32_t(weights[ch]) + slot[ch + 4] * uint32_t(weights[ch + 4])) >> 8)
              << (8 * ch);
    return px;
}

// Each channel of two pixels mixed, `w` / 256 of the second, rounded down.
uint32_t mix_two(uint32_t a, uint32_t b, int w) {
    uint32_t px = 0;
    for (int ch = 0; ch < 32; ch += 8)
        px |= ((((a >> ch) & 0xff) * uint32_t(256 - w) + ((b >> ch) & 0xff) * uint32_t(w)) >> 8)
              << ch;
    return px;
}

#if defined(__SSE2__)
// Output pixels `q` and `q + 1` mixed across from their slots, as 16-bit lanes.
inline __m128i across_two(const Plan& plan, const uint16_t* mixed, int q) {
    auto at = [&](int i) {
        const __m128i v = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(mixed + std::size_t(plan.slot[std::size_t(i)]) * 4));
        const __m128i w =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(&plan.weights[std::size_t(i) * 8]));
        return _mm_mullo_epi16(v, w);
    };
    const __m128i a = at(q), b = at(q + 1);
    return _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)), 8);
}

// Four wholly covered output pixels put onto the target at `d` at factor `k` (255: as they
// are); those of an opaque source are faded into it in one step, as the engine does.
inline void put_four(__m128i out, uint32_t* d, bool opaque, int k) {
    const __m128i zero = _mm_setzero_si128();
    if (k == 255) {
        // Opaque pixels cover the target: it is not read.
        if (opaque || _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(out, 24),
                                                        _mm_set1_epi32(255))) == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
            return;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(out, zero)) == 0xffff) return;
    }
    const __m128i kk = _mm_set1_epi16(static_cast<short>(k));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i slo = _mm_unpacklo_epi8(out, zero), shi = _mm_unpackhi_epi8(out, zero);
    const __m128i dlo = _mm_unpacklo_epi8(dv, zero), dhi = _mm_unpackhi_epi8(dv, zero);
    __m128i rlo, rhi;
    if (opaque) {
        rlo = source_over::interpolate16(slo, dlo, kk);
        rhi = source_over::interpolate16(shi, dhi, kk);
    } else {
        rlo = source_over::over16(slo, dlo, k < 255, kk);
        rhi = source_over::over16(shi, dhi, k < 255, kk);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(rlo, rhi));
}

// The wholly covered pixels [p, end) of a row mixed from slots, four at a time; where it
// stopped.
int plain_run(const Plan& plan, const uint16_t* mixed, uint32_t* d, int p, int end, bool opaque,
              int k) {
    for (; p + 4 <= end; p += 4)
        put_four(_mm_packus_epi16(across_two(plan, mixed, p), across_two(plan, mixed, p + 2)),
                 d + p, opaque, k);
    return p;
}

// plain_run() for a source scaled down more than twice: each pixel mixed from its four source
// pixels, down with the row's weights and then across.
int plain_run_four_bit(const Plan& plan, const RowMix& m, uint32_t alpha_or, uint32_t* d, int p,
                       int end, bool opaque, int k) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(alpha_or));
    const __m128i wt = _mm_set1_epi16(static_cast<short>(m.top_weight));
    const __m128i wb = _mm_set1_epi16(static_cast<short>(m.bottom_weight));
    auto weighed = [&](int i) {
        const int c = plan.columns[2 * std::size_t(i)];
        const __m128i t = _mm_unpacklo_epi8(
            _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m.top + c)), alpha),
            zero);
        const __m128i b = _mm_unpacklo_epi8(
            _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m.bottom + c)), alpha),
            zero);
        const __m128i down = _mm_add_epi16(_mm_mullo_epi16(t, wt), _mm_mullo_epi16(b, wb));
        return _mm_mullo_epi16(
            down,
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(&plan.weights[std::size_t(i) * 8])));
    };
    auto two = [&](int q) {
        const __m128i a = weighed(q), b = weighed(q + 1);
        return _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)), 8);
    };
    for (; p + 4 <= end; p += 4) put_four(_mm_packus_epi16(two(p), two(p + 2)), d + p, opaque, k);
    return p;
}

#if defined(__GNUC__) && defined(__x86_64__)
// The mixed slots of output pixels `q` and `q + 1` in one register, each weighed.
[[gnu::target("avx2")]] inline __m256i weighed_pair(const Plan& plan, const uint16_t* mixed,
                                                    int q) {
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(
            reinterpret_cast<const __m128i*>(mixed + std::size_t(plan.slot[std::size_t(q)]) * 4))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(
            mixed + std::size_t(plan.slot[std::size_t(q) + 1]) * 4)),
        1);
    return _mm256_mullo_epi16(
        v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&plan.weights[std::size_t(q) * 8])));
}

// plain_run() with AVX2: four pixels mixed across at once.
[[gnu::target("avx2")]] int plain_run_avx2(const Plan& plan, const uint16_t* mixed, uint32_t* d,
                                           int p, int end, bool opaque, int k) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0);
    for (; p + 4 <= end; p += 4) {
        const __m256i a = weighed_pair(plan, mixed, p), b = weighed_pair(plan, mixed, p + 2);
        // Each lane: pixels p and p + 2, then p + 1 and p + 3.
        const __m256i sum = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b)), 8);
        const __m256i packed = _mm256_packus_epi16(sum, sum);
        put_four(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(packed, order)), d + p, opaque,
                 k);
    }
    return p;
}
#endif
#endif

// Whether `img` is of a format and a size drawn here.
bool scalable(const QImage& img) {
    return (img.format() == QImage::Format_RGB32 ||
            img.format() == QImage::Format_ARGB32_Premultiplied) &&
           !img.isNull() && img.width() <= MAX_SIDE && img.height() <= MAX_SIDE;
}

}  // namespace

bool scaled_to(const QRectF& dev, const QImage& src) {
    return scalable(src) && std::isfinite(dev.x()) && std::isfinite(dev.y()) &&
           std::isfinite(dev.width()) && std::isfinite(dev.height()) &&
           src.width() < dev.width() * MAX_STEP && src.height() < dev.height() * MAX_STEP;
}

bool scaled_over(const DirectPixels& to, const QRectF& dev, const QImage& src, double opacity,
                 SimdLevel simd) {
    if (!scaled_to(dev, src)) return false;
    if (to.queue())
        to.queue()->scaled(dev, src, opacity, simd);
    else
        scaled_over(to.rows(), dev, src, opacity, simd);
    return true;
}

void scaled_over(const PixelRows& to, const QRectF& dev, const QImage& src, double opacity,
                 SimdLevel simd) {
    const int o = source_over::opacity_256(opacity);
    const QRect clip = to.clip;
    if (o == 0 || clip.isEmpty()) return;
    const Axis xs = make_axis(dev.x(), dev.width(), src.width(), clip.left(), clip.right() + 1);
    const Axis ys = make_axis(dev.y(), dev.height(), src.height(), clip.top(), clip.bottom() + 1);
    if (xs.size() == 0 || ys.size() == 0) return;
    // The engine's own filter for a source scaled down more than twice across, unless it is
    // stretched more than eight times down.
    const bool four_bit = static_cast<int>(xs.step * ONE) > TWO_STEP_LIMIT && ys.step >= 1.0 / 8;

    const int out_w = xs.size();
    const bool opaque = src.format() == QImage::Format_RGB32;
    const uint32_t alpha_or = opaque ? 0xff000000u : 0;
    const int k_whole = (255 * o) >> 8;  // the factor of a covered pixel, 255 at full opacity
    uchar* bits = to.bits;
    const qsizetype stride = to.stride;
    const uchar* src_bits = src.constBits();
    const qsizetype src_stride = src.bytesPerLine();
    auto src_row = [&](int64_t y) {
        return reinterpret_cast<const uint32_t*>(
            src_bits + std::clamp<int64_t>(y, 0, src.height() - 1) * src_stride);
    };
    // The plans of the runs met so far: the first and the last row's may differ from the rest.
    std::vector<Plan> plans;
    std::vector<uint16_t> mixed;

    for (int r = 0; r < ys.size(); ++r) {
        const int row_cover = ys.cover[std::size_t(r)];
        int lo = 0, hi = out_w - 1;
        while (lo <= hi && coverage(row_cover, xs.cover[std::size_t(lo)]) == 0) ++lo;
        while (hi >= lo && coverage(row_cover, xs.cover[std::size_t(hi)]) == 0) --hi;
        if (lo > hi) continue;
        auto found = std::find_if(plans.begin(), plans.end(),
                                  [&](const Plan& p) { return p.lo == lo && p.hi == hi; });
        if (found == plans.end()) {
            plans.push_back(make_plan(xs, src.width(), four_bit, lo, hi));
            found = plans.end() - 1;
        }
        const Plan& plan = *found;

        const int64_t fy = ys.position(r);
        const int share = static_cast<int>((fy & 0xffff) >> 8);
        RowMix m{src_row(fy >> 16), src_row((fy >> 16) + 1), 256 - share, share, 8, share};
        if (four_bit) {
            const int second = (share + 8) >> 4;
            m.top_weight = 16 - second;
            m.bottom_weight = second;
            m.shift = 0;
        }
        // Scaled down more than twice, each pixel mixes its own four source pixels.
        if (!four_bit) {
            if (mixed.size() < plan.columns.size() * 4) mixed.resize(plan.columns.size() * 4);
            mix_rows(m, alpha_or, plan.stretches, simd, mixed.data());
        }

        uint32_t* d = reinterpret_cast<uint32_t*>(bits + (ys.first + r) * stride) + xs.first;
        auto one = [&](int p) {
            const int k = (coverage(row_cover, xs.cover[std::size_t(p)]) * o) >> 8;
            if (k == 0) return;
            const int s = plan.slot[std::size_t(p)];
            uint32_t px;
            if (s >= 0 && four_bit) {
                uint16_t two[8];
                mix_one(m, alpha_or, plan.columns[std::size_t(s)], two);
                mix_one(m, alpha_or, plan.columns[std::size_t(s) + 1], two + 4);
                px = mix_across(two, &plan.weights[std::size_t(p) * 8]);
            } else if (s >= 0) {
                px = mix_across(&mixed[std::size_t(s) * 4], &plan.weights[std::size_t(p) * 8]);
            } else {
                const int a = plan.left[std::size_t(p)], b = plan.right[std::size_t(p)];
                const int w = plan.share[std::size_t(p)];
                px = mix_two(mix_two(m.top[a] | alpha_or, m.bottom[a] | alpha_or, m.share),
                             mix_two(m.top[b] | alpha_or, m.bottom[b] | alpha_or, m.share), w);
            }
            if (opaque)
                d[p] = k >= 255 ? px : source_over::interpolate(px, k, d[p], 255 - k);
            else if (px != 0)
                d[p] = over(px, d[p], k);
        };
        int p = lo;
        while (p <= hi) {
            const int plain_end = std::min(plan.plain_end[std::size_t(p)], hi + 1);
            if (row_cover != ONE || plain_end - p < 4) {
                one(p++);
                continue;
            }
#if defined(__SSE2__)
            if (four_bit) {
                p = plain_run_four_bit(plan, m, alpha_or, d, p, plain_end, opaque, k_whole);
            } else {
#if defined(__GNUC__) && defined(__x86_64__)
                if (avx2_allowed(simd))
                    p = plain_run_avx2(plan, mixed.data(), d, p, plain_end, opaque, k_whole);
#endif
                p = plain_run(plan, mixed.data(), d, p, plain_end, opaque, k_whole);
            }
#endif
            while (p < plain_end) one(p++);
        }
    }
}

}  // namespace tavik::qt
