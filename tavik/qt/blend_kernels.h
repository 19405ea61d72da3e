// The row kernels of the blends in direct_pixels.cpp, with the raster engine's source-over
// arithmetic, as plain C++ (the reference), SSE2 and AVX2. The build targets plain x86-64, so the
// AVX2 kernels are compiled for AVX2 on their own and chosen at run time; every level gives the
// same pixels.
#pragma once

#include <cstdint>

#include "tavik/qt/image_effects.h"

namespace tavik::qt::blend {

// `n` pixels of `s`, each OR-ed with `alpha_or` (0xff000000 for an opaque source, else 0), over
// those of `d` at factor `k` (out of 255, or 256 for the source as it is).
using OverRow = void (*)(const uint32_t* s, uint32_t* d, int n, int k, uint32_t alpha_or);

// `n` pixels of the source row `a` mixed 3:1 with those of its neighbour row `b` (each OR-ed with
// `alpha_or`), as four 16-bit channels per pixel, into `m`.
using MixRow = void (*)(const uint32_t* a, const uint32_t* b, int n, uint32_t alpha_or,
                        uint16_t* m);

// `pairs` pairs of output pixels of a mixed row stretched to twice its width, over `d` at factor
// `k`: pair i is mixed column i (`m + 4 * i`) mixed 3:1 with its left neighbour, then with its
// right one (the entries before and after it).
using StretchRow = void (*)(const uint16_t* m, uint32_t* d, int pairs, int k);

struct Kernels {
    OverRow over;
    MixRow mix;
    StretchRow stretch;
};

// The kernels of that level, or of the best level below it this processor and build have.
Kernels kernels(SimdLevel simd);

// One source-over step: `s` (premultiplied) at factor `k` over `d`.
uint32_t over(uint32_t s, uint32_t d, int k);

// One output pixel of a stretched row: the mixed column `c` mixed 3:1 with its left or right
// neighbour.
uint32_t stretched(const uint16_t* c, bool right);

}  // namespace tavik::qt::blend
