#include "tavik/qt/render/draw_queue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "tavik/qt/render/direct_pixels.h"
#include "tavik/qt/render/scaled_picture.h"

#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavik::qt {

namespace {

constexpr int MAX_BANDS = 4;

// Below this many pixels a flush runs on the caller's thread: waking the other threads costs
// more than a few theme objects take to blend.
constexpr long long MIN_SHARED_PIXELS = 64 * 1024;

// The parts of rows a flush is cut into per thread, which the threads take in turn.
constexpr int PARTS_PER_BAND = 3;

std::atomic<int> bands_override{0};

// `n` pixels set to `pixel`: a frame's clear, or a layer's, is millions of them. A loop of single
// stores is what the compiler makes of std::fill_n here; memset and 128-bit stores write a
// large frame several times faster.
void fill_row(uint32_t* d, int n, uint32_t pixel) {
    const uint8_t byte = pixel & 0xff;
    if (pixel == 0x01010101u * byte) {
        std::memset(d, byte, static_cast<std::size_t>(n) * sizeof(uint32_t));
        return;
    }
    int x = 0;
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(static_cast<int>(pixel));
    for (; x + 4 <= n; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), four);
#endif
    for (; x < n; ++x) d[x] = pixel;
}

int usable_cores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

int default_bands() {
    if (const char* v = std::getenv("VIMBREL_DRAW_BANDS"); v && *v) {
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        if (*end == '\0' && n >= 1) return static_cast<int>(std::min<long>(n, MAX_BANDS));
    }
    return std::min(usable_cores(), MAX_BANDS);
}

// Threads that share the parts of a job with the caller: each takes the next part not yet
// taken, so a core slowed by other work takes fewer (the cores of a virtual machine differ in
// speed from moment to moment). Between jobs a thread spins a little before it sleeps: the
// flushes of one frame come a fraction of a millisecond apart, and waking a sleeping core costs
// about as much.
class BandThreads {
  public:
    static BandThreads& instance() {
        static BandThreads threads;
        return threads;
    }

    // Runs job(0) ... job(parts - 1) on this thread and `helpers` others, and returns when all
    // are done.
    void run(int parts, int helpers, const std::function<void(int)>& job) {
        // One job at a time: a second drawing thread runs its parts itself.
        std::unique_lock running(running_, std::try_to_lock);
        if (!running.owns_lock() || helpers < 1) {
            for (int i = 0; i < parts; ++i) job(i);
            return;
        }
        grow(helpers);
        {
            std::lock_guard lock(mutex_);
            job_ = &job;
            parts_ = parts;
            helpers_ = helpers;
            next_.store(0, std::memory_order_relaxed);
            busy_.store(helpers, std::memory_order_relaxed);
            number_.store(number_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        }
        wake_.notify_all();
        take(job, parts);
        for (int i = 0; i < SPINS && busy_.load(std::memory_order_acquire) > 0; ++i) pause();
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return busy_.load(std::memory_order_acquire) == 0; });
        job_ = nullptr;
    }

    ~BandThreads() {
        {
            std::lock_guard lock(mutex_);
            stopping_.store(true);
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

  private:
    // About 50 microseconds of waiting before sleeping.
    static constexpr int SPINS = 2000;

    BandThreads() = default;

    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    void take(const std::function<void(int)>& job, int parts) {
        for (int i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < parts;) job(i);
    }

    void grow(int count) {
        while (static_cast<int>(threads_.size()) < count) {
            // Only this thread hands out jobs, so the number read here is the last one handed
            // out: the new thread waits for the next.
            const int index = static_cast<int>(threads_.size()) + 1;
            threads_.emplace_back([this, index, seen = number_.load()] { serve(index, seen); });
        }
    }

    void serve(int index, long long seen) {
        for (;;) {
            for (int i = 0; i < SPINS && number_.load(std::memory_order_acquire) == seen &&
                            !stopping_.load(std::memory_order_relaxed);
                 ++i)
                pause();
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_.load() || number_.load() != seen; });
            if (stopping_.load()) return;
            seen = number_.load();
            if (index > helpers_) continue;  // not needed for this one
            const std::function<void(int)>* job = job_;
            const int parts = parts_;
            lock.unlock();
            take(*job, parts);
            if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                std::lock_guard done(mutex_);
                done_.notify_one();
            }
        }
    }

    std::mutex running_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    // The job, set under mutex_ before its number is bumped.
    const std::function<void(int)>* job_ = nullptr;
    int parts_ = 0, helpers_ = 0;
    std::atomic<long long> number_{0};
    std::atomic<int> next_{0};  // the next part to take
    std::atomic<int> busy_{0};  // helpers not done yet
    std::atomic<bool> stopping_{false};
};

}  // namespace

int draw_bands() {
    if (const int n = bands_override.load(std::memory_order_relaxed); n > 0) return n;
    static const int bands = default_bands();
    return bands;
}

void set_draw_bands(int bands) {
    bands_override.store(std::clamp(bands, 0, MAX_BANDS), std::memory_order_relaxed);
}

void run_in_parts(int parts, int threads, const std::function<void(int)>& job) {
    if (threads <= 1 || parts <= 1)
        for (int i = 0; i < parts; ++i) job(i);
    else
        BandThreads::instance().run(parts, threads - 1, job);
}

std::vector<std::vector<DrawQueue::Op>>& DrawQueue::spare_lists() {
    thread_local std::vector<std::vector<Op>> lists;
    return lists;
}

DrawQueue::DrawQueue(QImage& image, QRect clip, int bands)
    : rows_{image.bits(), image.bytesPerLine(), clip & image.rect()},
      bands_(std::clamp(bands, 1, std::max(1, rows_.clip.height()))) {
    // A frame notes hundreds of blends: the list of the last frame's queue is taken over, not
    // grown afresh.
    auto& spare = spare_lists();
    if (!spare.empty()) {
        ops_ = std::move(spare.back());
        spare.pop_back();
    }
}

DrawQueue::~DrawQueue() {
    flush();
    spare_lists().push_back(std::move(ops_));
}

void DrawQueue::add(Op op) {
    op.reach &= rows_.clip;
    if (op.reach.isEmpty()) return;
    pixels_ += static_cast<long long>(op.reach.width()) * op.reach.height();
    ops_.push_back(std::move(op));
}

void DrawQueue::over(QPoint at, const QImage& src, double opacity, SimdLevel simd) {
    add(Op{Kind::over, src, QRectF(at, QSizeF(src.size())), opacity, simd, QRect(at, src.size())});
}

void DrawQueue::stretch_twice(QPoint at, const QImage& src, double opacity, SimdLevel simd) {
    add(Op{Kind::stretch, src, QRectF(at, QSizeF(src.size() * 2)), opacity, simd,
           QRect(at, src.size() * 2)});
}

void DrawQueue::scaled(const QRectF& dev, const QImage& src, double opacity, SimdLevel simd) {
    add(Op{Kind::scaled, src, dev, opacity, simd, dev.toAlignedRect()});
}

void DrawQueue::fill(QRect rect, uint32_t pixel) {
    add(Op{Kind::fill, QImage(), QRectF(rect), 1, SimdLevel::best, rect, pixel});
}

void DrawQueue::run(const Op& op, const PixelRows& rows) const {
    const QPoint at = op.dev.topLeft().toPoint();
    switch (op.kind) {
        case Kind::over:
            blend_over(rows, at, op.src, op.opacity, op.simd);
            break;
        case Kind::stretch:
            stretch_twice_over(rows, at, op.src, op.opacity, op.simd);
            break;
        case Kind::scaled:
            scaled_over(rows, op.dev, op.src, op.opacity, op.simd);
            break;
        case Kind::fill: {
            const QRect r = op.reach & rows.clip;
            for (int y = r.top(); y <= r.bottom(); ++y)
                fill_row(reinterpret_cast<uint32_t*>(rows.bits + y * rows.stride) + r.left(),
                         r.width(), op.pixel);
            break;
        }
    }
}

void DrawQueue::flush() {
    if (ops_.empty()) return;
    if (pixels_ < MIN_SHARED_PIXELS || bands_ == 1) {
        for (const Op& op : ops_) run(op, rows_);
    } else {
        const QRect& clip = rows_.clip;
        const int parts = std::min(clip.height(), bands_ * PARTS_PER_BAND);
        const std::function<void(int)> band = [&](int b) {
            const int top = clip.top() + clip.height() * b / parts;
            const int bottom = clip.top() + clip.height() * (b + 1) / parts;
            PixelRows part = rows_;
            part.clip = clip & QRect(clip.left(), top, clip.width(), bottom - top);
            for (const Op& op : ops_)
                if (op.reach.intersects(part.clip)) run(op, part);
        };
        run_in_parts(parts, bands_, band);
    }
    ops_.clear();
    pixels_ = 0;
}

}  // namespace tavik::qt
