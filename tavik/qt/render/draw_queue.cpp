#include "tavik/qt/render/draw_queue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "tavik/qt/render/direct_pixels.h"
#include "tavik/qt/render/scaled_picture.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace tavik::qt {

namespace {

constexpr int MAX_BANDS = 4;

// Below this many pixels a flush runs on the caller's thread: waking the other threads costs
// more than a few theme objects take to blend.
constexpr long long MIN_SHARED_PIXELS = 64 * 1024;

std::atomic<int> bands_override{0};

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

// Threads that each run one band of a job while the caller runs the first. They wait on a
// condition variable between jobs; a job is handed out by bumping its number.
class BandThreads {
  public:
    static BandThreads& instance() {
        static BandThreads threads;
        return threads;
    }

    // Runs job(0) here and job(1) ... job(n - 1) on the threads, and returns when all are done.
    void run(int n, const std::function<void(int)>& job) {
        // One job at a time: a second drawing thread runs its bands itself.
        std::unique_lock running(running_, std::try_to_lock);
        if (!running.owns_lock()) {
            for (int b = 0; b < n; ++b) job(b);
            return;
        }
        grow(n - 1);
        {
            std::lock_guard lock(mutex_);
            job_ = &job;
            wanted_ = n - 1;
            left_ = n - 1;
            ++number_;
        }
        wake_.notify_all();
        job(0);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return left_ == 0; });
        job_ = nullptr;
    }

    ~BandThreads() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

  private:
    BandThreads() = default;

    void grow(int count) {
        while (static_cast<int>(threads_.size()) < count) {
            // Only this thread hands out jobs, so the number read here is the last one handed
            // out: the new thread waits for the next.
            const int band = static_cast<int>(threads_.size()) + 1;
            threads_.emplace_back([this, band, seen = number_] { serve(band, seen); });
        }
    }

    void serve(int band, long long seen) {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || number_ != seen; });
            if (stopping_) return;
            seen = number_;
            if (band > wanted_) continue;
            const std::function<void(int)>* job = job_;
            lock.unlock();
            (*job)(band);
            lock.lock();
            if (--left_ == 0) done_.notify_one();
        }
    }

    std::mutex running_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(int)>* job_ = nullptr;
    long long number_ = 0;
    int wanted_ = 0, left_ = 0;
    bool stopping_ = false;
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

void run_in_bands(int bands, const std::function<void(int)>& job) {
    if (bands <= 1)
        job(0);
    else
        BandThreads::instance().run(bands, job);
}

DrawQueue::DrawQueue(QImage& image, QRect clip, int bands)
    : rows_{image.bits(), image.bytesPerLine(), clip & image.rect()},
      bands_(std::clamp(bands, 1, std::max(1, rows_.clip.height()))) {
    ops_.reserve(1024);
}

DrawQueue::~DrawQueue() {
    flush();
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
                std::fill_n(reinterpret_cast<uint32_t*>(rows.bits + y * rows.stride) + r.left(),
                            r.width(), op.pixel);
            break;
        }
    }
}

void DrawQueue::flush() {
    if (ops_.empty()) return;
    const int bands = pixels_ < MIN_SHARED_PIXELS ? 1 : bands_;
    if (bands == 1) {
        for (const Op& op : ops_) run(op, rows_);
    } else {
        const QRect& clip = rows_.clip;
        const std::function<void(int)> band = [&](int b) {
            const int top = clip.top() + clip.height() * b / bands;
            const int bottom = clip.top() + clip.height() * (b + 1) / bands;
            PixelRows part = rows_;
            part.clip = clip & QRect(clip.left(), top, clip.width(), bottom - top);
            for (const Op& op : ops_)
                if (op.reach.intersects(part.clip)) run(op, part);
        };
        run_in_bands(bands, band);
    }
    ops_.clear();
    pixels_ = 0;
}

}  // namespace tavik::qt
