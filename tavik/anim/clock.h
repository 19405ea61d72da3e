// Engine time. The host ticks the clock with the new time; the clock runs engine frames at one
// fixed rate. Everything time-based in the engine (timelines, timers, tweens, particles) runs here,
// so a test or an offline renderer drives a whole show on a virtual clock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tavik {

// Engine frames per second unless the host chooses another rate.
inline constexpr int DEFAULT_FRAME_RATE = 30;

class Clock {
  public:
    using TaskId = std::uint64_t;
    using HandlerId = std::uint64_t;

    explicit Clock(int fps = DEFAULT_FRAME_RATE);

    int fps() const { return fps_; }
    // Time of the current frame in seconds (0 before the first frame).
    double now() const { return now_; }
    // Index of the current frame; -1 before the first.
    long long frame() const { return frame_; }
    double frame_time(long long k) const { return static_cast<double>(k) / fps_; }
    double next_frame_time() const { return frame_time(frame_ + 1); }

    // Runs every frame whose time is at or before `seconds`. In each frame: first every task due
    // at or before the frame's time, in order of due time and, for equal times, of scheduling
    // (a task scheduled for a due time while the frame runs still runs in it); then every frame
    // handler, in the order added.
    void advance_to(double seconds);
    // Runs the next n frames.
    void run_frames(long long n);

    // Runs fn on the first frame at or after `seconds`.
    TaskId schedule_at(double seconds, std::function<void()> fn);
    TaskId schedule_after(double delay_seconds, std::function<void()> fn) {
        return schedule_at(now_ + delay_seconds, std::move(fn));
    }
    // Cancelling a task that ran or is unknown is a no-op.
    void cancel(TaskId id);
    std::size_t pending_tasks() const { return tasks_.size(); }

    // Called once per frame. Adding or removing handlers from inside a handler is safe; a handler
    // added during a frame first runs in the next one.
    HandlerId add_frame_handler(std::function<void()> fn);
    void remove_frame_handler(HandlerId id);
    std::size_t frame_handler_count() const;

  private:
    void run_frame(long long k);

    struct TaskKey {
        double due;
        TaskId seq;
        bool operator<(const TaskKey& o) const { return due != o.due ? due < o.due : seq < o.seq; }
    };

    int fps_;
    double now_ = 0;
    long long frame_ = -1;
    TaskId next_task_ = 1;
    std::map<TaskKey, std::function<void()>> tasks_;
    std::map<TaskId, TaskKey> task_index_;
    bool in_frame_ = false;
    HandlerId next_handler_ = 1;
    // Shared so a handler that removes itself keeps running to its end.
    std::map<HandlerId, std::shared_ptr<std::function<void()>>> handlers_;
};

// A one-shot or repeating timer on the clock, like a platform timer: `period_ms` between ticks,
// `repeat_count` ticks (0 = until stopped). Ticks fall at start + k * period, without drift, each
// on the first frame at or after its time. Destroying the timer stops it.
class Timer {
  public:
    using Tick = std::function<void(int tick_number)>;  // 1-based

    Timer(Clock& clock, double period_ms, int repeat_count, Tick on_tick);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void start();  // restarts from now when running
    void stop();
    bool running() const { return task_ != 0; }
    int ticks_done() const { return ticks_; }

  private:
    void arm();

    Clock& clock_;
    double period_s_;
    int repeat_count_;
    Tick on_tick_;
    double start_ = 0;
    int ticks_ = 0;
    Clock::TaskId task_ = 0;
};

// Callbacks at time positions from its start. Stopping cancels the remaining steps; destroying
// stops it.
class Timeline {
  public:
    explicit Timeline(Clock& clock) : clock_(clock) {}
    ~Timeline();
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    // Steps with equal times run in the order added. A step added after start() is scheduled at
    // its place from the start (at once if that has passed).
    void add(double at_seconds, std::function<void()> step);
    void start();
    void stop();
    bool running() const;
    double start_time() const { return start_; }

  private:
    Clock& clock_;
    struct Step {
        double at;
        std::function<void()> fn;
    };
    std::vector<Step> steps_;
    std::vector<Clock::TaskId> tasks_;  // per step; 0 once it ran or was cancelled
    std::size_t pending_ = 0;
    bool started_ = false;  // between start() and stop(): steps added meanwhile are scheduled
    double start_ = 0;

    void schedule_step(std::size_t i);
};

}  // namespace tavik
