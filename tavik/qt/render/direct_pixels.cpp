/*
 * Blends images into 32-bit pixel rows and keeps a per-thread chain of bindings that ties a
 * painter to the rows it paints on. A blend aimed at a binding is either noted in its queue or run
 * at once; a flushed queue comes back to the same PixelRows overloads, possibly from several
 * threads with a narrower clip each. Those overloads cut the target to the clip, work out where in
 * the source that starts, and hand the pixel work to the kernels chosen for the SIMD level.
 */
#include "tavik/qt/render/direct_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tavik/qt/render/blend_kernels.h"

namespace tavik::qt {

namespace {

// Head of the chain of live bindings, linked through outer_ from the newest to the oldest.
thread_local const DirectPixels* innermost = nullptr;

// The painter's opacity as the raster engine applies it: a factor out of 255, or 256 for none.
int opacity_factor(double opacity) {
    // Opacity 0.5 rounds to 128 and gives 128 * 255 >> 8 = 127. A rounded value of 1 gives 0, so
    // the blend is skipped altogether.
    const int o = static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 256));
    return o == 256 ? 256 : (o * 255) >> 8;
}

// The rows of the bound image, found once per binding (scanLine() checks for sharing each time).
struct Rows {
    uchar* bits;
    qsizetype stride;
    explicit Rows(const PixelRows& r) : bits(r.bits), stride(r.stride) {}
    uint32_t* operator[](int y) const { return reinterpret_cast<uint32_t*>(bits + y * stride); }
};

// The rows of a source image.
struct SourceRows {
    const uchar* bits;
    qsizetype stride;
    explicit SourceRows(const QImage& img) : bits(img.constBits()), stride(img.bytesPerLine()) {}
    const uint32_t* operator[](int y) const {
        return reinterpret_cast<const uint32_t*>(bits + y * stride);
    }
};

// The device rectangle `src` covers at `at`, cut to what the binding may change.
QRect covered(const PixelRows& to, QPoint at, QSize size) {
    return QRect(at, size) & to.clip;
}

}  // namespace

bool blendable(const QImage& img) {
    return img.format() == QImage::Format_RGB32 ||
           img.format() == QImage::Format_ARGB32_Premultiplied;
}

DirectPixels::DirectPixels(const QPainter& painter, QImage& image, QRect clip, DrawQueue* queue)
    : painter_(&painter), image_(&image), clip_(clip), queue_(queue), outer_(innermost) {
    // An image of another format never enters the chain, and the destructor's check against
    // innermost then leaves the chain alone.
    if (!blendable(image)) return;
    // bits() detaches a shared image, so the pointer is taken once here; it stays good only while
    // the image keeps this pixel buffer.
    rows_ = PixelRows{image.bits(), image.bytesPerLine(), clip & image.rect()};
    innermost = this;
}

DirectPixels::~DirectPixels() {
    // Bindings must end in the reverse order of their creation, since only the head can be
    // unlinked.
    if (innermost == this) innermost = outer_;
}

const DirectPixels* DirectPixels::of(const QPainter& painter) {
    // Searches from the newest binding outwards, so a painter bound twice gets its inner binding.
    for (const DirectPixels* d = innermost; d; d = d->outer_)
        if (d->painter_ == &painter) return d;
    return nullptr;
}

void DirectPixels::settle(const QPainter& painter) {
    if (const DirectPixels* d = of(painter); d && d->queue_) d->queue_->flush();
}

void blend_over(const DirectPixels& to, QPoint at, const QImage& src, double opacity,
                SimdLevel simd) {
    if (to.queue())
        to.queue()->over(at, src, opacity, simd);
    else
        blend_over(to.rows(), at, src, opacity, simd);
}

void stretch_twice_over(const DirectPixels& to, QPoint at, const QImage& src, double opacity,
                        SimdLevel simd) {
    if (to.queue())
        to.queue()->stretch_twice(at, src, opacity, simd);
    else
        stretch_twice_over(to.rows(), at, src, opacity, simd);
}

void blend_over(const PixelRows& to, QPoint at, const QImage& src, double opacity, SimdLevel simd) {
    const int k = opacity_factor(opacity);
    if (k == 0) return;
    const QRect r = covered(to, at, src.size());
    if (r.isEmpty()) return;
    const bool opaque = src.format() == QImage::Format_RGB32;
    const uint32_t alpha_or = opaque ? 0xff000000u : 0;
    const Rows rows(to);
    const SourceRows src_rows(src);
    // The source start moves by whatever the clip cut off: with `at` x = -3 and a clip from 0,
    // reading starts at source column 3. Strides are in pixels here, hence the division by 4.
    const blend::Area area{src_rows[r.top() - at.y()] + (r.left() - at.x()),
                           src_rows.stride / 4,
                           rows[r.top()] + r.left(),
                           rows.stride / 4,
                           r.width(),
                           r.height()};
    if (opaque && k == 256) {
        for (int y = 0; y < area.h; ++y) {
            area.prefetch_ahead(y);
            std::memcpy(area.d + y * area.d_stride, area.s + y * area.s_stride,
                        static_cast<std::size_t>(area.w) * 4);
        }
        return;
    }
    blend::kernels(simd).over(area, k, alpha_or);
}

void stretch_twice_over(const PixelRows& to, QPoint at, const QImage& src, double opacity,
                        SimdLevel simd) {
    const int k = opacity_factor(opacity);
    const int w = src.width(), h = src.height();
    if (k == 0 || w == 0 || h == 0) return;
    const QRect r = covered(to, at, QSize(2 * w, 2 * h));
    if (r.isEmpty()) return;
    const uint32_t alpha_or = src.format() == QImage::Format_RGB32 ? 0xff000000u : 0;
    const Rows rows(to);
    const SourceRows src_rows(src);
    const blend::Kernels kernels = blend::kernels(simd);
    // One output row's source row mixed with its neighbour (3:1), as 16-bit channels, with the
    // edge pixels repeated once on each side: column i at mixed[4 * (i + 1)].
    std::vector<uint16_t> mixed(static_cast<std::size_t>(w + 2) * 4);
    auto column = [&](int i) { return &mixed[static_cast<std::size_t>(i + 1) * 4]; };
    // Only the source columns this row's output reaches, and one on each side.
    const int i0 = std::max(0, ((r.left() - at.x()) >> 1) - 1);
    const int i1 = std::min(w - 1, ((r.right() - at.x()) >> 1) + 1);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const int oy = y - at.y();
        const int j = oy >> 1;
        // Even output rows lean towards the source row above, odd ones towards the row below: oy =
        // 4 mixes rows 2 and 1, oy = 5 rows 2 and 3. At the top and bottom edge the row is mixed
        // with itself.
        const int jn = (oy & 1) ? std::min(j + 1, h - 1) : std::max(j - 1, 0);
        kernels.mix(src_rows[j] + i0, src_rows[jn] + i0, i1 - i0 + 1, alpha_or, column(i0));
        // These copies matter at the image's own edges, where i0 = 0 fills column -1 and i1 = w -
        // 1 fills column w. Elsewhere i0 and i1 already are the extra neighbours.
        std::copy_n(column(i0), 4, column(i0 - 1));
        std::copy_n(column(i1), 4, column(i1 + 1));

        uint32_t* d = rows[y];
        auto one = [&](int x) {
            // Parity is counted from `at`, not from the clipped left edge, so a narrower clip does
            // not shift the filter.
            const int ox = x - at.x();
            const uint32_t px = blend::stretched(column(ox >> 1), ox & 1);
            if (px != 0) d[x] = blend::over(px, d[x], k);
        };
        int x = r.left();
        // Pairs must start on an even offset, where both pixels share a source column. With `at` x
        // = 0 and output 3 to 8, pixel 3 goes alone, 4 to 7 as two pairs, and 8 alone.
        if ((x - at.x()) & 1) one(x++);
        const int pairs = (r.right() + 1 - x) / 2;
        kernels.stretch(column((x - at.x()) >> 1), d + x, pairs, k);
        x += 2 * pairs;
        if (x <= r.right()) one(x);
    }
}

}  // namespace tavik::qt
