// The box blur of image_effects.h: 16-bit sums (SSE2, and AVX2 where the processor has it) for
// the radii the renderer uses, 32-bit sums for wider windows and where SSE2 is missing.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tavik/qt/render/draw_queue.h"
#include "tavik/qt/render/image_effects.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__)
#include <immintrin.h>
#endif
#endif

namespace tavik::qt {

namespace {

// The blur of wide windows (and of every window without SSE2) keeps, per pixel, the sums of its
// four channels over the window (as four 32-bit lanes, in memory order) and divides them by the
// window's width, rounding down. The division is a multiply by the reciprocal in single precision:
// for integer sums v below 2^24, (v + 0.5) / d lies at least 0.5 / d from the next integer, far
// more than the float error for d < 4096, so truncating it gives exactly floor(v / d).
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

#if defined(__SSE2__)
// Windows of at most 257 pixels of 8-bit channels sum below 65536, so the blur of the radii the
// renderer uses keeps 16-bit sums: two pixels per 128-bit register, and the division is a
// multiply by a 16-bit reciprocal, keeping the high half, and a shift.
struct Reciprocal16 {
    uint16_t m = 0;
    int shift = 0;
    bool exact = false;

    // With m = ceil(2^(16 + shift) / d), v * m / 2^(16 + shift) is never below v / d, so the
    // result never falls below floor(v / d); it grows with v, so it stays at a quotient q over
    // all of q's sums if it does at the largest (q * d + d - 1, or 255 * d for 255). Checking
    // those 256 sums thus checks every sum of 255s. The largest shift whose m fits 16 bits is
    // exact for every odd d up to 201 and for some above; a d it fails for takes the 32-bit path.
    explicit Reciprocal16(int d) {
        if (d * 255 > 0xffff) return;
        for (shift = 15; shift >= 0; --shift) {
            const uint32_t mm = ((1u << (16 + shift)) + static_cast<uint32_t>(d) - 1) / d;
            if (mm <= 0xffff) {
                m = static_cast<uint16_t>(mm);
                break;
            }
        }
        if (shift < 0) return;
        const auto du = static_cast<uint32_t>(d);
        exact = true;
        for (uint32_t q = 0; q < 256; ++q)
            if ((*this)(std::min(q * du + du - 1, 255 * du)) != q) exact = false;
    }
    uint32_t operator()(uint32_t v) const { return (v * m) >> (16 + shift); }
};

// The division of eight 16-bit sums, its constants in registers (a local of each loop, so the
// compiler need not reload them after every store).
struct Divide16 {
    __m128i m, shift;
    explicit Divide16(const Reciprocal16& r)
        : m(_mm_set1_epi16(static_cast<short>(r.m))), shift(_mm_cvtsi32_si128(r.shift)) {}
    __m128i operator()(__m128i v) const { return _mm_srl_epi16(_mm_mulhi_epu16(v, m), shift); }
};

// The horizontal pass works on a row copied between r + 1 transparent pixels on the left and
// r + 8 on the right (so the output may be the row itself and the last step may reach beyond
// it), which spares the edges any tests: with b the padded row, the sum at x is b[x + 1] + ...
// + b[x + 2r + 1], the sum at x - 1 plus the difference b[x + 2r + 1] - b[x]. Differences may
// wrap around in 16 bits; the sums they add up to do not. A kernel gets the padded row, the
// window's width and the sum of the row's first r pixels (the sum at -1, in the low half), and
// returns the sum at its last step's last pixel (n - 1 where n is a whole number of steps), so
// a row may be done in pieces.
using RowKernel = __m128i (*)(const QRgb* b, QRgb* out, int n, int window, __m128i first,
                              const Reciprocal16& reciprocal);

// One row of the vertical pass: `sums` (four 16-bit channels per pixel) takes in the row
// entering the window, gives the row's pixels, and lets go of the row leaving.
using ColumnKernel = void (*)(uint16_t* sums, const QRgb* entering, const QRgb* leaving, QRgb* out,
                              int n, const Reciprocal16& reciprocal);

// Four pixels a step, two pixels' sums per register. The running sums of the step's own
// differences (within each pair, then the second pair adding the first's total) do not wait for
// the step before; only a shuffle and an add per step do, adding the sum at x - 1 to each.
__m128i blur_row16_sse2(const QRgb* b, QRgb* out, int n, int window, __m128i first,
                        const Reciprocal16& reciprocal) {
    const Divide16 div(reciprocal);
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = _mm_unpacklo_epi64(first, first);
    auto last_pixel = [](__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2)); };
    auto four = [&](int x) {
        const __m128i enter = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x + window));
        const __m128i leave = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        const __m128i diff_lo =
            _mm_sub_epi16(_mm_unpacklo_epi8(enter, zero), _mm_unpacklo_epi8(leave, zero));
        const __m128i diff_hi =
            _mm_sub_epi16(_mm_unpackhi_epi8(enter, zero), _mm_unpackhi_epi8(leave, zero));
        const __m128i run_lo = _mm_add_epi16(diff_lo, _mm_slli_si128(diff_lo, 8));
        const __m128i run_hi =
            _mm_add_epi16(_mm_add_epi16(diff_hi, _mm_slli_si128(diff_hi, 8)), last_pixel(run_lo));
        const __m128i before = last_pixel(sums);
        const __m128i lo = _mm_add_epi16(before, run_lo);
        sums = _mm_add_epi16(before, run_hi);
        return _mm_packus_epi16(div(lo), div(sums));
    };
    int x = 0;
    for (; x + 4 <= n; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), four(x));
    if (x < n) {
        QRgb last[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(last), four(x));
        std::memcpy(out + x, last, static_cast<std::size_t>(n - x) * sizeof(QRgb));
    }
    return last_pixel(sums);
}

// The vertical pass's channels from `from` on, one at a time.
void blur_column16_rest(uint16_t* sums, const QRgb* entering, const QRgb* leaving, QRgb* out,
                        int from, int n, const Reciprocal16& reciprocal) {
    const auto* e = reinterpret_cast<const uint8_t*>(entering);
    const auto* l = reinterpret_cast<const uint8_t*>(leaving);
    auto* o = reinterpret_cast<uint8_t*>(out);
    for (int c = 4 * from; c < 4 * n; ++c) {
        const uint32_t s = sums[c] + e[c];
        o[c] = static_cast<uint8_t>(reciprocal(s));
        sums[c] = static_cast<uint16_t>(s - l[c]);
    }
}

// Four pixels a step.
void blur_column16_sse2(uint16_t* sums, const QRgb* entering, const QRgb* leaving, QRgb* out, int n,
                        const Reciprocal16& reciprocal) {
    const Divide16 div(reciprocal);
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        auto* s = reinterpret_cast<__m128i*>(sums + 4 * x);
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entering + x));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(leaving + x));
        const __m128i lo = _mm_add_epi16(_mm_loadu_si128(s), _mm_unpacklo_epi8(e, zero));
        const __m128i hi = _mm_add_epi16(_mm_loadu_si128(s + 1), _mm_unpackhi_epi8(e, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(div(lo), div(hi)));
        _mm_storeu_si128(s, _mm_sub_epi16(lo, _mm_unpacklo_epi8(l, zero)));
        _mm_storeu_si128(s + 1, _mm_sub_epi16(hi, _mm_unpackhi_epi8(l, zero)));
    }
    blur_column16_rest(sums, entering, leaving, out, x, n, reciprocal);
}

#if defined(__GNUC__)
// The same kernels on 256-bit registers, for processors with AVX2 (the build targets plain
// x86-64, so these are compiled for AVX2 on their own and chosen at run time).
#define TAVIK_BLUR_AVX2 1

// Divide16 on sixteen sums.
struct Divide16x16 {
    __m256i m;
    __m128i shift;
    [[gnu::target("avx2")]] explicit Divide16x16(const Reciprocal16& r)
        : m(_mm256_set1_epi16(static_cast<short>(r.m))), shift(_mm_cvtsi32_si128(r.shift)) {}
    [[gnu::target("avx2")]] __m256i operator()(__m256i v) const {
        return _mm256_srl_epi16(_mm256_mulhi_epu16(v, m), shift);
    }
};

// The running sums of four pixels' differences: within each 128-bit half the second pixel adds
// the first's difference, then the upper half adds the lower half's total.
[[gnu::target("avx2")]] __m256i running_sums4(__m256i diff) {
    const __m256i pairs = _mm256_add_epi16(diff, _mm256_slli_si256(diff, 8));
    const __m256i lower = _mm256_permute2x128_si256(pairs, pairs, 0x08);  // (0 | lower half)
    return _mm256_add_epi16(pairs, _mm256_shuffle_epi32(lower, _MM_SHUFFLE(3, 2, 3, 2)));
}

[[gnu::target("avx2")]] __m256i last_pixel4(__m256i v) {
    return _mm256_permute4x64_epi64(v, _MM_SHUFFLE(3, 3, 3, 3));
}

// Four pixels as sixteen 16-bit channels.
[[gnu::target("avx2")]] __m256i widened(const QRgb* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Eight pixels a step, four pixels' sums per register, as in the SSE2 form.
[[gnu::target("avx2")]] __m128i blur_row16_avx2(const QRgb* b, QRgb* out, int n, int window,
                                                __m128i first, const Reciprocal16& reciprocal) {
    const Divide16x16 div(reciprocal);
    __m256i sums = _mm256_broadcastq_epi64(first);
    int x = 0;
    for (; x < n; x += 8) {
        const __m256i run_lo =
            running_sums4(_mm256_sub_epi16(widened(b + x + window), widened(b + x)));
        const __m256i run_hi = _mm256_add_epi16(
            running_sums4(_mm256_sub_epi16(widened(b + x + 4 + window), widened(b + x + 4))),
            last_pixel4(run_lo));
        const __m256i before = last_pixel4(sums);
        const __m256i lo = div(_mm256_add_epi16(before, run_lo));
        sums = _mm256_add_epi16(before, run_hi);
        const __m256i hi = div(sums);
        // The pack interleaves the halves: pixels 0 1 4 5 2 3 6 7, put back in order.
        const __m256i eight =
            _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), _MM_SHUFFLE(3, 1, 2, 0));
        if (x + 8 <= n) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), eight);
        } else {
            QRgb last[8];
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(last), eight);
            std::memcpy(out + x, last, static_cast<std::size_t>(n - x) * sizeof(QRgb));
        }
    }
    return _mm256_castsi256_si128(last_pixel4(sums));
}

// Eight pixels a step. Unpacking and packing both work within 128-bit halves, so `sums` holds
// the channels of pixels 0 1 4 5 then 2 3 6 7 of each step, and the pack puts them back in
// order. That is fine as one blur uses one kernel throughout; the pixels after the last whole
// step keep theirs in order.
[[gnu::target("avx2")]] void blur_column16_avx2(uint16_t* sums, const QRgb* entering,
                                                const QRgb* leaving, QRgb* out, int n,
                                                const Reciprocal16& reciprocal) {
    const Divide16x16 div(reciprocal);
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        auto* s = reinterpret_cast<__m256i*>(sums + 4 * x);
        const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entering + x));
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(leaving + x));
        const __m256i lo = _mm256_add_epi16(_mm256_loadu_si256(s), _mm256_unpacklo_epi8(e, zero));
        const __m256i hi =
            _mm256_add_epi16(_mm256_loadu_si256(s + 1), _mm256_unpackhi_epi8(e, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_packus_epi16(div(lo), div(hi)));
        _mm256_storeu_si256(s, _mm256_sub_epi16(lo, _mm256_unpacklo_epi8(l, zero)));
        _mm256_storeu_si256(s + 1, _mm256_sub_epi16(hi, _mm256_unpackhi_epi8(l, zero)));
    }
    blur_column16_rest(sums, entering, leaving, out, x, n, reciprocal);
}
#endif

struct Kernels16 {
    RowKernel row;
    ColumnKernel column;
};

Kernels16 kernels16([[maybe_unused]] SimdLevel simd) {
#if defined(TAVIK_BLUR_AVX2)
    if (avx2_allowed(simd)) return {blur_row16_avx2, blur_column16_avx2};
#endif
    return {blur_row16_sse2, blur_column16_sse2};
}

// The horizontal pass of rows of `n` pixels: the row's padded copy and its kernel. Into another
// row, only the ends go through padded copies: the middle, whose windows lie within the row, is
// read from the row itself, which spares copying every row of a large layer once more.
class RowBlur16 {
  public:
    RowBlur16(int n, int r, const Reciprocal16& div, RowKernel kernel)
        : n_(n),
          r_(r),
          // The first pixel, on a whole step of eight, whose step reads only the row (it reads
          // the pixel r + 1 before each pixel it sums).
          head_((r + 1 + 7) & ~7),
          middle_(std::max(0, (n - r - head_) / 8 * 8)),
          div_(div),
          kernel_(kernel),
          pad_(static_cast<std::size_t>(n) + 2 * r + 9, 0),
          tail_(middle_ > 0 ? static_cast<std::size_t>(n - head_ - middle_) + 2 * r + 9 : 0, 0) {}

    void operator()(const QRgb* in, QRgb* out) {
        const int window = 2 * r_ + 1;
        if (in == out || middle_ == 0) {
            std::memcpy(pad_.data() + r_ + 1, in, static_cast<std::size_t>(n_) * sizeof(QRgb));
            kernel_(pad_.data(), out, n_, window, first(in), div_);
            return;
        }
        // The head's windows reach r pixels past it; the padding before it stays transparent.
        std::memcpy(pad_.data() + r_ + 1, in, static_cast<std::size_t>(head_ + r_) * sizeof(QRgb));
        __m128i sum = kernel_(pad_.data(), out, head_, window, first(in), div_);
        // There b[x] is in[x - r - 1], as in the padded row.
        sum = kernel_(in + head_ - r_ - 1, out + head_, middle_, window, sum, div_);
        const int from = head_ + middle_;
        if (from == n_) return;
        // The tail's padded copy: the pixels its windows reach in the row, then transparent.
        std::memcpy(tail_.data(), in + from - r_ - 1,
                    static_cast<std::size_t>(n_ - from + r_ + 1) * sizeof(QRgb));
        kernel_(tail_.data(), out + from, n_ - from, window, sum, div_);
    }

  private:
    // The sum at -1: the row's first r pixels.
    __m128i first(const QRgb* in) const {
        const __m128i zero = _mm_setzero_si128();
        __m128i sum = zero;
        for (int j = 0; j < std::min(r_, n_); ++j)
            sum = _mm_add_epi16(
                sum, _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(in[j])), zero));
        return sum;
    }

    int n_, r_, head_, middle_;
    Reciprocal16 div_;
    RowKernel kernel_;
    std::vector<QRgb> pad_, tail_;
};

// Both passes in one sweep down the image: each row is blurred horizontally into a ring of the
// 2r + 1 rows the vertical window needs, so the image is read and written once and the rows
// worked on stay in the cache. A row is read r_y rows before it is overwritten.
void box_blur16(QImage& img, int rx, int ry, const Reciprocal16& div_x, const Reciprocal16& div_y,
                SimdLevel simd) {
    const int w = img.width(), h = img.height();
    const Kernels16 kernels = kernels16(simd);
    auto line = [&](int y) { return reinterpret_cast<QRgb*>(img.scanLine(y)); };
    RowBlur16 blur_row(w, rx, div_x, kernels.row);
    if (ry == 0) {
        for (int y = 0; y < h; ++y) blur_row(line(y), line(y));
        return;
    }
    const int kept = 2 * ry + 1;
    std::vector<QRgb> ring(static_cast<std::size_t>(kept) * w);
    const std::vector<QRgb> zeros(static_cast<std::size_t>(w), 0);  // rows beyond the edges
    std::vector<QRgb> unused(static_cast<std::size_t>(w));
    std::vector<uint16_t> sums(4 * static_cast<std::size_t>(w), 0);
    auto slot = [&](int y) { return ring.data() + static_cast<std::size_t>(y % kept) * w; };
    auto blurred = [&](int y) -> const QRgb* {
        if (y >= h) return zeros.data();
        if (rx > 0)
            blur_row(line(y), slot(y));
        else
            std::memcpy(slot(y), line(y), static_cast<std::size_t>(w) * sizeof(QRgb));
        return slot(y);
    };
    for (int y = 0; y < ry; ++y)
        kernels.column(sums.data(), blurred(y), zeros.data(), unused.data(), w, div_y);
    for (int y = 0; y < h; ++y) {
        const QRgb* leaving = y - ry >= 0 ? slot(y - ry) : zeros.data();
        kernels.column(sums.data(), blurred(y + ry), leaving, line(y), w, div_y);
    }
}

// box_blur16() on `bands` threads: the horizontal pass on bands of rows, then the vertical one on
// strips of columns. The same sums as the one sweep, which also sums the rows the horizontal pass
// left, but the image is read and written twice.
void box_blur16_banded(QImage& img, int rx, int ry, const Reciprocal16& div_x,
                       const Reciprocal16& div_y, SimdLevel simd, int bands) {
    const int w = img.width(), h = img.height();
    const Kernels16 kernels = kernels16(simd);
    uchar* bits = img.bits();  // here: the threads must not detach the image
    const qsizetype stride = img.bytesPerLine();
    auto line = [&](int y) { return reinterpret_cast<QRgb*>(bits + y * stride); };
    const int parts = 3 * bands;
    if (rx > 0)
        run_in_parts(parts, bands, [&](int b) {
            RowBlur16 blur_row(w, rx, div_x, kernels.row);
            for (int y = h * b / parts; y < h * (b + 1) / parts; ++y) blur_row(line(y), line(y));
        });
    if (ry == 0) return;
    run_in_parts(parts, bands, [&](int b) {
        const int x0 = w * b / parts, n = w * (b + 1) / parts - x0;
        if (n == 0) return;
        const int kept = 2 * ry + 1;
        std::vector<QRgb> ring(static_cast<std::size_t>(kept) * n);
        const std::vector<QRgb> zeros(static_cast<std::size_t>(n), 0);
        std::vector<QRgb> unused(static_cast<std::size_t>(n));
        std::vector<uint16_t> sums(4 * static_cast<std::size_t>(n), 0);
        auto slot = [&](int y) { return ring.data() + static_cast<std::size_t>(y % kept) * n; };
        auto entering = [&](int y) -> const QRgb* {
            if (y >= h) return zeros.data();
            std::memcpy(slot(y), line(y) + x0, static_cast<std::size_t>(n) * sizeof(QRgb));
            return slot(y);
        };
        for (int y = 0; y < ry; ++y)
            kernels.column(sums.data(), entering(y), zeros.data(), unused.data(), n, div_y);
        for (int y = 0; y < h; ++y) {
            const QRgb* leaving = y - ry >= 0 ? slot(y - ry) : zeros.data();
            kernels.column(sums.data(), entering(y + ry), leaving, line(y) + x0, n, div_y);
        }
    });
}
#endif

// The horizontal pass of 32-bit sums over one row of `n` pixels.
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

void box_blur(QImage& img, int radius_x, int radius_y, [[maybe_unused]] SimdLevel simd,
              [[maybe_unused]] int bands) {
    if (img.format() != QImage::Format_ARGB32_Premultiplied)
        img.convertTo(QImage::Format_ARGB32_Premultiplied);
    const int w = img.width(), h = img.height();
    if (w == 0 || h == 0) return;
    radius_x = std::clamp(radius_x, 0, 2000);
    radius_y = std::clamp(radius_y, 0, 2000);
#if defined(__SSE2__)
    const Reciprocal16 div_x(2 * radius_x + 1), div_y(2 * radius_y + 1);
    if ((radius_x == 0 || div_x.exact) && (radius_y == 0 || div_y.exact)) {
        if (radius_x == 0 && radius_y == 0) return;
        if (bands > 1)
            box_blur16_banded(img, radius_x, radius_y, div_x, div_y, simd, bands);
        else
            box_blur16(img, radius_x, radius_y, div_x, div_y, simd);
        return;
    }
#endif
    if (radius_x > 0) {
        const Divider div(2 * radius_x + 1);
        std::vector<QRgb> src;
        for (int y = 0; y < h; ++y)
            blur_row(reinterpret_cast<QRgb*>(img.scanLine(y)), w, radius_x, div, src);
    }
    if (radius_y > 0) blur_columns(img, radius_y, Divider(2 * radius_y + 1));
}

}  // namespace tavik::qt
