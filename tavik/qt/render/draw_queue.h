// The blends into a large frame, run on several cores. While a DrawQueue is given to a frame's
// DirectPixels, the blends that write its pixels (objects copied or blended over, layers
// stretched back, pictures scaled, fills) are noted in order instead of run; flush() runs them:
// the rows are cut into bands, and each band, on whichever thread takes it, goes through every
// noted blend in order. A pixel gets exactly the blends it would get one after the other, so the
// frame is the same to the bit. Anything drawn through the painter itself must flush first
// (DirectPixels::settle).
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <cstdint>
#include <functional>
#include <vector>

#include "tavik/qt/render/image_effects.h"

namespace tavik::qt {

// The rows of an image a blend writes and the part of them it may change (within the image).
struct PixelRows {
    uchar* bits = nullptr;
    qsizetype stride = 0;
    QRect clip;
};

// The threads a large frame is drawn on: the cores this process may use, at most four (more gain
// little over the walk of the scene, which stays on one), or VIMBREL_DRAW_BANDS when set (1: the
// drawing thread alone). set_draw_bands() overrides both (0 goes back to them).
int draw_bands();
void set_draw_bands(int bands);

// Runs job(0) ... job(parts - 1) on `threads` threads, this one and others kept for it, each
// taking the next part not yet taken, and returns when all are done.
void run_in_parts(int parts, int threads, const std::function<void(int)>& job);

class DrawQueue {
  public:
    // For the pixels of `image` within `clip`, drawn on `bands` threads (1: this one alone).
    DrawQueue(QImage& image, QRect clip, int bands);
    ~DrawQueue();
    DrawQueue(const DrawQueue&) = delete;
    DrawQueue& operator=(const DrawQueue&) = delete;

    // Noted as blend_over(), stretch_twice_over() and scaled_over() would draw them. The sources
    // are kept until the flush (a shared copy; pixels a QImage does not own must stay as they
    // are until then).
    void over(QPoint at, const QImage& src, double opacity, SimdLevel simd);
    void stretch_twice(QPoint at, const QImage& src, double opacity, SimdLevel simd);
    void scaled(const QRectF& dev, const QImage& src, double opacity, SimdLevel simd);
    // Every pixel of `rect` set to `pixel` (a value of the image's format).
    void fill(QRect rect, uint32_t pixel);

    // Runs what was noted and forgets it. A few small blends run here on the caller's thread.
    void flush();
    bool empty() const { return ops_.empty(); }

  private:
    enum class Kind { over, stretch, scaled, fill };
    struct Op {
        Kind kind;
        QImage src;
        QRectF dev;  // scaled: the device rectangle; otherwise its top left is `at`
        double opacity;
        SimdLevel simd;
        QRect reach;         // device pixels it may change
        uint32_t pixel = 0;  // fill: the value
    };
    void add(Op op);
    // Emptied lists of queues gone on this thread, for the next queues to take.
    static std::vector<std::vector<Op>>& spare_lists();
    void run(const Op& op, const PixelRows& rows) const;

    PixelRows rows_;
    int bands_;
    std::vector<Op> ops_;
    long long pixels_ = 0;  // the area the noted blends reach
};

}  // namespace tavik::qt
