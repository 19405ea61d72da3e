// Engine time: clock frames, timelines, timers, frame handlers, easings and tweens.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "tavik/anim/clock.h"
#include "tavik/anim/easing.h"
#include "tavik/anim/tween.h"
#include "tavik/scene/node.h"

namespace tavik {
namespace {

using Log = std::vector<std::string>;

// Joins label and frame number, as in "a@3", so that comparing one list of strings checks both the
// order of the calls and the frame each one ran in.
std::string at_frame(const std::string& label, const Clock& c) {
    return label + "@" + std::to_string(c.frame());
}

// A step's frame is its time multiplied by the frame rate, rounded up. At 25 fps, 0.1 s is frame
// 2.5 and so runs in frame 3, 0.2 s is exactly frame 5, and 0.5 s is 12.5 and runs in 13. At 30
// fps, 0.04 s and 0.06 s (1.2 and 1.8) share frame 2, where time decides the order even though the
// later one was added first.
TEST(TimelineSteps, RunOnTheFirstFrameAtOrAfterTheirTime) {
    struct Step {
        double at;
        std::string label;
    };
    struct Case {
        const char* what;
        int fps;
        int frames_before_start;  // frames run before start(); 0 = before the first frame
        std::vector<Step> steps;
        long long stop_after_frame;  // -1 = never stopped
        Log want;
    };
    const std::vector<Case> cases = {
        {"0.1 s is frame 3 at 30 fps", 30, 0, {{0.1, "a"}}, -1, {"a@3"}},
        {"at 25 fps: the first frame at or after",
         25,
         0,
         {{0.1, "a"}, {0.2, "b"}, {0.5, "c"}},
         -1,
         {"a@3", "b@5", "c@13"}},
        {"equal times in the order added",
         30,
         0,
         {{0.2, "x"}, {0.2, "y"}, {0.2, "z"}},
         -1,
         {"x@6", "y@6", "z@6"}},
        {"steps in one frame in time order",
         30,
         0,
         {{0.06, "late"}, {0.04, "early"}},
         -1,
         {"early@2", "late@2"}},
        {"times count from start()", 30, 2, {{0.1, "a"}, {0, "now"}}, -1, {"now@2", "a@4"}},
        {"stop cancels the remaining steps", 30, 0, {{0.1, "a"}, {0.5, "b"}}, 10, {"a@3"}},
    };
    for (const auto& c : cases) {
        Clock clock(c.fps);
        // Two frames here are frames 0 and 1, so start() counts from frame 1: 0.1 s later is frame
        // 4, and a step at time 0 runs in the next frame, 2.
        clock.run_frames(c.frames_before_start);
        Timeline tl(clock);
        Log log;
        // The label is copied into the callback, which runs long after this loop has ended; log
        // and clock outlive the timeline and can be held by reference.
        for (const auto& s : c.steps)
            tl.add(s.at, [&, label = s.label] { log.push_back(at_frame(label, clock)); });
        tl.start();
        EXPECT_TRUE(tl.running()) << c.what;
        if (c.stop_after_frame >= 0) {
            // run_frames takes a count, so the distance to the wanted frame is passed. Step "b"
            // would be due in frame 15 (0.5 * 30) and is therefore still waiting when stop() is
            // called.
            clock.run_frames(c.stop_after_frame - clock.frame());
            tl.stop();
        }
        // Two seconds is well past the last step, so a cancelled step that still ran would show up
        // in the log.
        clock.advance_to(2);
        EXPECT_EQ(log, c.want) << c.what;
        // In the cases without a stop() the timeline must end by itself once its steps have run,
        // leaving nothing queued in the clock.
        EXPECT_FALSE(tl.running()) << c.what;
        EXPECT_EQ(clock.pending_tasks(), 0u) << c.what;
    }
}

TEST(TimelineSteps, WorkScheduledDuringAFrameAndStoppingFromAStep) {
    Clock clock;
    Log log;
    // Makes a callback that logs its label when run. The label must be captured by value because
    // the parameter is gone once note returns.
    auto note = [&](std::string label) {
        return [&, label] { log.push_back(at_frame(label, clock)); };
    };
    Timeline tl(clock);
    tl.add(0.1, [&] {
        log.push_back(at_frame("first", clock));
        clock.schedule_after(0, note("now"));       // due now: still this frame, after the others
        clock.schedule_at(0.05, note("past"));      // already past: the same
        clock.schedule_after(0.01, note("later"));  // the next frame
    });
    tl.add(0.1, note("second"));
    // A second timeline is used so that its stop() leaves the steps of tl alone. Both of its steps
    // are due in frame 6; the second must not run although its time has already come.
    Timeline stopper(clock);
    stopper.add(0.2, [&] {
        log.push_back(at_frame("stop", clock));
        stopper.stop();
    });
    stopper.add(0.2, note("never"));
    tl.start();
    stopper.start();
    clock.advance_to(1);
    // "later" is due at 0.11 s, which is frame 3.3, hence frame 4.
    EXPECT_EQ(log, (Log{"first@3", "second@3", "now@3", "past@3", "later@4", "stop@6"}));
}

TEST(TimelineSteps, DestroyingATimelineCancelsItsSteps) {
    Clock clock;
    int runs = 0;
    {
        // The timeline goes out of scope before the clock has run a frame, so its step at 0.5 s is
        // still queued and the destructor has to take it out.
        Timeline tl(clock);
        tl.add(0.5, [&] { ++runs; });
        tl.start();
    }
    clock.advance_to(1);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(clock.pending_tasks(), 0u);
}

// Tick n is due at n * 100 ms from the start, whichever frame the tick before it landed in. At 25
// fps that is 2.5, 5, 7.5, 10 and 12.5 frames, rounded up to 3, 5, 8, 10 and 13. Counting from the
// frame of the previous tick would give 3, 6, 9 and so on.
TEST(Timers, TicksFallOnTheirOwnTimesWithoutDrift) {
    struct Case {
        int fps;
        std::vector<long long> frames;
    };
    // 100 ms ticks: at 25 fps the first tick lands late (0.12 s), the next ones must not.
    const std::vector<Case> cases = {{30, {3, 6, 9, 12, 15}}, {25, {3, 5, 8, 10, 13}}};
    for (const auto& c : cases) {
        Clock clock(c.fps);
        std::vector<long long> frames;
        std::vector<int> numbers;
        Timer t(clock, 100, 5, [&](int n) {
            frames.push_back(clock.frame());
            numbers.push_back(n);
        });
        t.start();
        clock.advance_to(3);
        EXPECT_EQ(frames, c.frames) << c.fps;
        EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5}));
        EXPECT_FALSE(t.running());
    }
}

TEST(Timers, ForeverUntilStoppedRestartAndDestroyInATick) {
    Clock clock;
    // A count of 0 means no limit. Five seconds would hold 100 ticks of 50 ms, so ending at 7
    // shows that stop() works from inside the tick.
    Timer forever(clock, 50, 0, [&](int n) {
        if (n == 7) forever.stop();
    });
    forever.start();
    clock.advance_to(5);
    EXPECT_EQ(forever.ticks_done(), 7);
    EXPECT_FALSE(forever.running());

    // Restarting counts from the restart; a timer may be destroyed by its own tick.
    std::unique_ptr<Timer> once;
    std::vector<long long> frames;
    // The frame is recorded before reset(), which destroys the timer whose tick is running.
    once = std::make_unique<Timer>(clock, 100, 0, [&](int) {
        frames.push_back(clock.frame());
        once.reset();
    });
    once->start();
    clock.run_frames(1);
    const long long restarted = clock.frame();
    // Starting again while running begins a new 100 ms, three frames at 30 fps. Had the first
    // start still counted, the tick would come one frame sooner, at restarted + 2.
    once->start();
    clock.advance_to(10);
    EXPECT_EQ(once, nullptr);
    EXPECT_EQ(frames, (std::vector<long long>{restarted + 3}));
}

TEST(FrameHandlers, AddAndRemoveDuringAFrame) {
    Clock clock;
    Log log;
    bool first = true;
    // Declared ahead of the handlers because they refer to these ids, which are filled in before
    // the first frame runs.
    Clock::HandlerId b = 0, d = 0;
    clock.add_frame_handler([&] {
        log.push_back(at_frame("A", clock));
        // From the second frame on A only logs; without this, it would add another C each frame.
        if (!first) return;
        first = false;
        clock.remove_frame_handler(b);  // added after A: must not run this frame
        clock.add_frame_handler([&] { log.push_back(at_frame("C", clock)); });  // from next frame
    });
    b = clock.add_frame_handler([&] { log.push_back(at_frame("B", clock)); });
    d = clock.add_frame_handler([&] {
        log.push_back(at_frame("D", clock));
        clock.remove_frame_handler(d);  // removes itself while running
    });
    clock.run_frames(2);
    // Removing D during its own call must not disturb the rest of the list. A and C are the two
    // handlers that remain.
    EXPECT_EQ(log, (Log{"A@0", "D@0", "A@1", "C@1"}));
    EXPECT_EQ(clock.frame_handler_count(), 2u);
}

// The arguments are elapsed time, start value, change and duration. The change is not the end
// value: Linear at 3 of 4 from 10 with change -20 gives 10 - 20 * 0.75 = -5.
TEST(Easing, PennerEquationsAtSampleTimes) {
    struct Case {
        Ease e;
        double t, b, c, d, want;
    };
    // Hand-computed: circ at half time sqrt(1 - 0.25); back 0.25 * (2.70158 * -0.5 + 1.70158) + 1;
    // quart 1 - 0.5^4.
    const std::vector<Case> cases = {
        {Ease::Linear, 0.25, 0, 1, 1, 0.25},
        {Ease::Linear, 3, 10, -20, 4, -5},
        {Ease::CircOut, 0.5, 0, 1, 1, 0.8660254037844386},
        {Ease::CircOut, 1, 10, 20, 2, 27.320508075688775},
        {Ease::CircOut, 2, 10, 20, 2, 30},
        {Ease::BackOut, 0.5, 0, 1, 1, 1.0876975},
        {Ease::BackOut, 0, 5, 1, 1, 5},
        {Ease::BackOut, 1, 5, 1, 1, 6},
        {Ease::QuartOut, 0.5, 0, 1, 1, 0.9375},
        {Ease::QuartOut, 0.25, 0, 100, 0.5, 93.75},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ease(c.e, c.t, c.b, c.c, c.d), c.want, 1e-9)
            << static_cast<int>(c.e) << " t=" << c.t;
    // Progress is held at 1 past the end and at 0 before the start, and a duration of 0 counts as
    // finished, so callers need no checks of their own.
    EXPECT_DOUBLE_EQ(eased_progress(Ease::CircOut, 5, 2), 1);
    EXPECT_DOUBLE_EQ(eased_progress(Ease::CircOut, -1, 2), 0);
    EXPECT_DOUBLE_EQ(eased_progress(Ease::BackOut, 0, 0), 1);
}

// GoogleTest builds a new fixture for each test, so clock time and node properties never carry
// over from one test to another.
class Tweens : public ::testing::Test {
  protected:
    Clock clock;
    NodePtr node = Node::make("holder", FrameContent{{800, 480}});
};

TEST_F(Tweens, FromTweenJumpsToTheEndValuesAndRunsBack) {
    int completed = 0;
    // The given values are where the tween starts; the node's values at the time of the call, here
    // 0 and 0, are where it ends. The jump happens inside the call, before any frame runs.
    Tween::from(clock, node, 1, {.x = TweenValue{800}, .y = TweenValue{-480}}, Ease::CircOut,
                [&] { ++completed; });
    EXPECT_DOUBLE_EQ(node->x, 800);
    EXPECT_DOUBLE_EQ(node->y, -480);
    clock.advance_to(0.5);  // circ ease-out at half time: 0.8660254 of the way
    EXPECT_NEAR(node->x, 800 - 800 * 0.8660254037844386, 1e-9);
    EXPECT_NEAR(node->y, -480 + 480 * 0.8660254037844386, 1e-9);
    clock.advance_to(1);
    // Compared exactly: the last frame must land on the end value itself, with no rounding left
    // over from the easing.
    EXPECT_EQ(node->x, 0);
    EXPECT_EQ(node->y, 0);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(clock.frame_handler_count(), 0u);
    clock.advance_to(2);
    EXPECT_EQ(completed, 1);
}

TEST_F(Tweens, RelativeValuesAndOvershootEndExactly) {
    node->x = 50;
    node->rotation = -180;
    // The flag on x makes 100 an offset from the present 50, so the end is 150, while rotation
    // goes to the absolute value 0.
    auto t = Tween::to(clock, node, 1, {.x = TweenValue{100, true}, .rotation = TweenValue{0}},
                       Ease::BackOut);
    clock.advance_to(0.5);
    EXPECT_NEAR(node->x, 50 + 100 * 1.0876975, 1e-6);  // back ease-out passes the end
    clock.advance_to(1);
    EXPECT_TRUE(t->finished());
    EXPECT_EQ(node->x, 150);
    EXPECT_EQ(node->rotation, 0);
}

// With no duration the whole tween, including its completion callback, is over before to()
// returns, and it leaves no frame handler on the clock.
TEST_F(Tweens, DurationZeroAppliesTheEndStateAtOnce) {
    int completed = 0, late = 0;
    auto t = Tween::to(clock, node, 0, {.scale_x = TweenValue{2}, .alpha = TweenValue{0}},
                       Ease::Linear, [&] { ++completed; });
    EXPECT_EQ(node->scale_x, 2);
    EXPECT_EQ(node->alpha, 0);
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(t->finished());
    t->on_complete([&] { ++late; });  // set after the end: runs at once
    EXPECT_EQ(late, 1);
    EXPECT_EQ(clock.frame_handler_count(), 0u);
}

TEST_F(Tweens, LifetimeKillAndClockGoingFirst) {
    // A tween nobody holds keeps running and is freed at its end.
    std::weak_ptr<Tween> weak = Tween::to(clock, node, 0.5, {.alpha = TweenValue{0}});
    clock.advance_to(0.2);
    EXPECT_FALSE(weak.expired());
    clock.advance_to(0.5);
    EXPECT_TRUE(weak.expired());

    // Killed: stops where it is, never completes, is freed.
    bool completed = false;
    node->x = 0;
    weak =
        Tween::to(clock, node, 1, {.x = TweenValue{300}}, Ease::Linear, [&] { completed = true; });
    clock.advance_to(1.0 / 3 + 0.5);  // 10 frames after the start at 0.5 s
    double stopped_at = node->x;
    EXPECT_NEAR(stopped_at, 100, 1e-6);
    // lock() owns the tween just for this statement, so the expiry checked below depends on
    // nothing else keeping it after kill().
    weak.lock()->kill();
    // The tween would have ended at 1.5 s; running to 3 s gives a wrong completion or further
    // movement time to show.
    clock.advance_to(3);
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(completed);
    EXPECT_EQ(node->x, stopped_at);

    // A clock destroyed first frees its running tweens.
    auto short_clock = std::make_unique<Clock>();
    weak = Tween::to(*short_clock, node, 5, {.y = TweenValue{10}});
    short_clock->run_frames(3);
    short_clock.reset();
    EXPECT_TRUE(weak.expired());
}

// Applies the three colour rows of a matrix with five entries per row: red, green, blue, alpha and
// a constant. Alpha is taken as opaque (255). The result is not clamped, so a test can see values
// beyond 0 to 255.
std::array<double, 3> apply(const ColorMatrix& cm, std::array<double, 3> rgb) {
    std::array<double, 3> out{};
    for (int r = 0; r < 3; ++r)
        out[r] = cm.m[r * 5] * rgb[0] + cm.m[r * 5 + 1] * rgb[1] + cm.m[r * 5 + 2] * rgb[2] +
                 cm.m[r * 5 + 3] * 255 + cm.m[r * 5 + 4];
    return out;
}

TEST(ColorAdjustment, MatricesForTheTints) {
    EXPECT_TRUE(ColorAdjust{}.to_matrix().is_identity());

    // The fields are brightness, contrast and saturation. Saturation -100 puts the weighted sum,
    // here 93.01, into all three channels.
    auto grey = apply(ColorAdjust{0, 0, -100}.to_matrix(), {200, 50, 10});
    const double luma = 0.3086 * 200 + 0.6094 * 50 + 0.0820 * 10;
    for (double ch : grey) EXPECT_NEAR(ch, luma, 1e-9);

    // Contrast scales about mid-grey, then brightness adds 2.55 per step.
    auto exposed = apply(ColorAdjust{36, 36, -100}.to_matrix(), {128, 128, 128});
    for (double ch : exposed) EXPECT_NEAR(ch, 128 + 36 * 2.55, 1e-9);
    // Contrast 50 multiplies the distance from 128 by 1.5: 228 becomes 128 + 150 = 278, 28 becomes
    // -22, and 128 stays.
    auto contrast = apply(ColorAdjust{0, 50, 0}.to_matrix(), {228, 28, 128});
    EXPECT_NEAR(contrast[0], 278, 1e-9);
    EXPECT_NEAR(contrast[1], -22, 1e-9);
    EXPECT_NEAR(contrast[2], 128, 1e-9);

    // Half the sepia tint (-80) is saturation -40; out of range values are clamped.
    auto partial = apply(ColorAdjust{0, 0, -40}.to_matrix(), {200, 50, 10});
    EXPECT_NEAR(partial[0], 0.6 * 200 + 0.4 * luma, 1e-9);
    EXPECT_EQ((ColorAdjust{0, 0, -250}.to_matrix()), (ColorAdjust{0, 0, -100}.to_matrix()));
}

TEST_F(Tweens, ColourAdjustmentRunsFromTheUnchangedPicture) {
    Tween::to(clock, node, 1, {.color = ColorAdjust{0, 0, -80}});
    EXPECT_TRUE(node->color.is_identity());
    clock.advance_to(0.5);
    // Half the time gives the matrix of half the adjustment, since no easing was named and
    // progress is linear.
    EXPECT_EQ(node->color, (ColorAdjust{0, 0, -40}.to_matrix()));
    clock.advance_to(1);
    EXPECT_EQ(node->color, (ColorAdjust{0, 0, -80}.to_matrix()));
}

// Blur appears along an axis in which the picture's edges move. In the zoom, x and y move to 400
// and 240, the middle of the 800 by 480 holder, so its centre stays put while the edges close in
// on both axes.
TEST_F(Tweens, MotionBlurWhileMovingAndNoneAfter) {
    struct Case {
        const char* what;
        TweenVars vars;
        bool blur_x, blur_y;
    };
    const std::vector<Case> cases = {
        {"zoom shrinking to its centre",
         {.x = TweenValue{400},
          .y = TweenValue{240},
          .scale_x = TweenValue{0},
          .scale_y = TweenValue{0},
          .motion_blur = 2},
         true,
         true},
        {"horizontal move", {.x = TweenValue{800}, .motion_blur = 2}, true, false},
        {"no motion blur asked", {.x = TweenValue{800}}, false, false},
    };
    for (const auto& c : cases) {
        // Hides the fixture's clock so that each case starts at time 0.
        Clock clock;
        auto n = Node::make("holder", FrameContent{{800, 480}});
        Tween::to(clock, n, 1, c.vars);
        clock.advance_to(0.5);
        EXPECT_EQ(n->blur_x > 0, c.blur_x) << c.what;
        EXPECT_EQ(n->blur_y > 0, c.blur_y) << c.what;
        clock.advance_to(1);
        // Blur must be exactly 0 at the end, or the resting picture would stay soft.
        EXPECT_EQ(n->blur_x, 0) << c.what;
        EXPECT_EQ(n->blur_y, 0) << c.what;
    }
}

}  // namespace
}  // namespace tavik
