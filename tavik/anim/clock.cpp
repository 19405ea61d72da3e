#include "tavik/anim/clock.h"

#include <algorithm>

namespace tavik {

namespace {
// Due times and frame times are sums of decimal fractions: 0.1 s must fall on frame 3 at 30 fps
// although 0.1 and 3.0 / 30 may differ in their last bit after arithmetic.
constexpr double TIME_EPSILON = 1e-9;
}  // namespace

Clock::Clock(int fps) : fps_(fps > 0 ? fps : DEFAULT_FRAME_RATE) {}

void Clock::advance_to(double seconds) {
    if (in_frame_) return;  // a frame never runs frames of its own
    while (frame_time(frame_ + 1) <= seconds + TIME_EPSILON) run_frame(frame_ + 1);
}

void Clock::run_frames(long long n) {
    if (in_frame_) return;
    for (long long i = 0; i < n; ++i) run_frame(frame_ + 1);
}

Clock::TaskId Clock::schedule_at(double seconds, std::function<void()> fn) {
    // Scheduled while a frame runs, a task already due joins the end of this frame's due tasks
    // rather than jumping ahead of those scheduled before it.
    if (in_frame_ && seconds < now_) seconds = now_;
    TaskId id = next_task_++;
    TaskKey key{seconds, id};
    tasks_.emplace(key, std::move(fn));
    task_index_.emplace(id, key);
    return id;
}

void Clock::cancel(TaskId id) {
    auto it = task_index_.find(id);
    if (it == task_index_.end()) return;
    tasks_.erase(it->second);
    task_index_.erase(it);
}

Clock::HandlerId Clock::add_frame_handler(std::function<void()> fn) {
    HandlerId id = next_handler_++;
    handlers_.emplace(id, std::make_shared<std::function<void()>>(std::move(fn)));
    return id;
}

void Clock::remove_frame_handler(HandlerId id) {
    handlers_.erase(id);
}

std::size_t Clock::frame_handler_count() const {
    return handlers_.size();
}

void Clock::run_frame(long long k) {
    in_frame_ = true;
    frame_ = k;
    now_ = frame_time(k);

    // Due tasks, one at a time, so a task may schedule or cancel others.
    while (!tasks_.empty()) {
        auto it = tasks_.begin();
        if (it->first.due > now_ + TIME_EPSILON) break;
        auto fn = std::move(it->second);
        task_index_.erase(it->first.seq);
        tasks_.erase(it);
        if (fn) fn();
    }

    // Handlers in the order added. Ids grow, so the ones added during this frame are those at or
    // above `limit`; walking by id keeps going correctly when handlers are removed meanwhile.
    const HandlerId limit = next_handler_;
    for (auto it = handlers_.begin(); it != handlers_.end() && it->first < limit;) {
        HandlerId id = it->first;
        auto fn = it->second;  // survives its own removal
        if (*fn) (*fn)();
        it = handlers_.upper_bound(id);
    }
    in_frame_ = false;
}

// ---- Timer -------------------------------------------------------------------------------------

Timer::Timer(Clock& clock, double period_ms, int repeat_count, Tick on_tick)
    : clock_(clock),
      period_s_(period_ms / 1000.0),
      repeat_count_(std::max(0, repeat_count)),
      on_tick_(std::move(on_tick)) {}

Timer::~Timer() {
    stop();
}

void Timer::start() {
    stop();
    start_ = clock_.now();
    ticks_ = 0;
    arm();
}

void Timer::stop() {
    if (task_) clock_.cancel(task_);
    task_ = 0;
}

void Timer::arm() {
    if (repeat_count_ > 0 && ticks_ >= repeat_count_) {
        task_ = 0;
        return;
    }
    // Each tick is placed from the start, not from the previous tick, so ticks never drift. A
    // period of 0 or less ticks once per frame instead of looping inside one frame.
    double due = period_s_ > 0 ? start_ + (ticks_ + 1) * period_s_ : clock_.next_frame_time();
    task_ = clock_.schedule_at(due, [this] {
        task_ = 0;
        ++ticks_;
        int n = ticks_;
        arm();                 // the next tick is armed first, so stop() inside the tick cancels it
        auto tick = on_tick_;  // the tick may destroy this timer
        if (tick) tick(n);
    });
}

// ---- Timeline ----------------------------------------------------------------------------------

Timeline::~Timeline() {
    stop();
}

void Timeline::add(double at_seconds, std::function<void()> step) {
    steps_.push_back({at_seconds, std::move(step)});
    tasks_.push_back(0);
    if (started_) schedule_step(steps_.size() - 1);
}

void Timeline::start() {
    stop();
    started_ = true;
    start_ = clock_.now();
    for (std::size_t i = 0; i < steps_.size(); ++i) schedule_step(i);
}

void Timeline::schedule_step(std::size_t i) {
    ++pending_;
    tasks_[i] = clock_.schedule_at(start_ + steps_[i].at, [this, i] {
        tasks_[i] = 0;
        --pending_;
        auto fn = steps_[i].fn;  // the step may add steps or destroy the timeline
        if (fn) fn();
    });
}

void Timeline::stop() {
    for (auto& id : tasks_) {
        if (id) clock_.cancel(id);
        id = 0;
    }
    pending_ = 0;
    started_ = false;
}

bool Timeline::running() const {
    return pending_ > 0;
}

}  // namespace tavik
