// The row kernels of the blends in direct_pixels.cpp, with the raster engine's source-over
// arithmetic, as plain C++ (the reference), SSE2 and AVX2. The build targets plain x86-64, so the
// AVX2 kernels are compiled for AVX2 on their own and chosen at run time; every level gives the
// same pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tavik/qt/render/image_effects.h"
#include "tavik/qt/render/source_over.h"

namespace tavik::qt::blend {

// How many rows ahead of the one being blended the target's pixels are fetched.
constexpr int PREFETCH_ROWS = 2;

// Asks for the cache lines of `bytes` from `p` on to be brought in.
inline void prefetch(const uint32_t* p, std::size_t bytes) {
#if defined(__GNUC__)
    const auto first = reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t{63};
    const auto end = reinterpret_cast<std::uintptr_t>(p) + bytes;
    for (std::uintptr_t line = first; line < end; line += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(line));
#else
    (void)p;
    (void)bytes;
#endif
}

// `w` x `h` pixels of a source over as many of a target; strides in pixels.
struct Area {
    const uint32_t* s;
    std::ptrdiff_t s_stride;
    uint32_t* d;
    std::ptrdiff_t d_stride;
    int w, h;

    // The target's rows lie a frame's width apart, too far apart for the hardware to guess: a
    // small object's next rows are asked for while row `y` is blended.
    void prefetch_ahead(int y) const {
        if (y == 0)
            for (int ahead = 0; ahead < PREFETCH_ROWS && ahead < h; ++ahead)
                prefetch(d + ahead * d_stride, static_cast<std::size_t>(w) * 4);
        if (y + PREFETCH_ROWS < h)
            prefetch(d + (y + PREFETCH_ROWS) * d_stride, static_cast<std::size_t>(w) * 4);
    }
};

// The pixels of the source, each OR-ed with `alpha_or` (0xff000000 for an opaque source, else
// 0), over those of the target at factor `k` (out of 255, or 256 for the source as it is).
using OverArea = void (*)(const Area& area, int k, uint32_t alpha_or);

// `n` pixels of the source row `a` mixed 3:1 with those of its neighbour row `b` (each OR-ed with
// `alpha_or`), as four 16-bit channels per pixel with the stretch's rounding added, into `m`.
using MixRow = void (*)(const uint32_t* a, const uint32_t* b, int n, uint32_t alpha_or,
                        uint16_t* m);

// `pairs` pairs of output pixels of a mixed row stretched to twice its width, over `d` at factor
// `k`: pair i is mixed column i (`m + 4 * i`) mixed 3:1 with its left neighbour, then with its
// right one (the entries before and after it).
using StretchRow = void (*)(const uint16_t* m, uint32_t* d, int pairs, int k);

struct Kernels {
    OverArea over;
    MixRow mix;
    StretchRow stretch;
};

// The kernels of that level, or of the best level below it this processor and build have.
Kernels kernels(SimdLevel simd);

using source_over::byte_mul;
using source_over::over;

// One output pixel of a stretched row: the mixed column `c` mixed 3:1 with its left or right
// neighbour.
uint32_t stretched(const uint16_t* c, bool right);

}  // namespace tavik::qt::blend
