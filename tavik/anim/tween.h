// Property tweens of a node on the engine clock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tavik/anim/clock.h"
#include "tavik/anim/easing.h"
#include "tavik/scene/node.h"

namespace tavik {

// Brightness, contrast and saturation on -100..100; 0 leaves the picture unchanged.
struct ColorAdjust {
    double brightness = 0, contrast = 0, saturation = 0;
    ColorMatrix to_matrix() const;
    bool operator==(const ColorAdjust&) const = default;
};

// An end value, absolute or relative to the value when the tween starts.
struct TweenValue {
    double value = 0;
    bool relative = false;
};

struct TweenVars {
    // The braces let callers name only the fields they set ({.x = ..., .alpha = ...}) without
    // missing-initializer warnings.
    std::optional<TweenValue> x{}, y{}, scale_x{}, scale_y{}, rotation{}, rotation_y{}, alpha{};
    // Runs the colour adjustment from the unchanged picture to this one.
    std::optional<ColorAdjust> color{};
    // Blurs the node in proportion to its movement per frame while it runs, with this strength
    // (0: no blur).
    double motion_blur = 0;
};

class Tween : public std::enable_shared_from_this<Tween> {
  public:
    // Starts at once, from the node's current values to `end`. The tween keeps itself alive until
    // it ends. A duration of 0 (or less) applies the end state at once.
    //
    // Ownership: while it runs, the tween is owned by its frame handler on the clock, so it lives
    // until it ends or is killed even when the caller drops the pointer, and it is freed with the
    // clock if the clock goes first. The clock must outlive every use of a tween (kill(), a
    // later on_complete()); destroying a tween never touches its clock.
    //
    // `on_complete` runs once at the end (inside this call for a duration of 0).
    static std::shared_ptr<Tween> to(Clock& clock, NodePtr node, double duration_s, TweenVars end,
                                     Ease ease = Ease::Linear,
                                     std::function<void()> on_complete = {});
    // Swapped: the node takes the end values at once and runs back to the values it had.
    static std::shared_ptr<Tween> from(Clock& clock, NodePtr node, double duration_s, TweenVars end,
                                       Ease ease = Ease::Linear,
                                       std::function<void()> on_complete = {});

    ~Tween();
    // Stops where it is (the motion blur goes back to 0); on_complete never runs.
    void kill();
    // Jumps to the end state now, as if its time had run out (on_complete runs); a no-op once it
    // has ended or was killed.
    void complete() { finish(); }
    bool finished() const { return finished_; }
    bool killed() const { return killed_; }
    // Runs fn at the end; at once when the tween has already completed; never after kill().
    void on_complete(std::function<void()> fn);
    const NodePtr& node() const { return node_; }
    double duration() const { return duration_; }

  private:
    struct Channel {
        double Node::*prop;
        double from, to;
    };
    Tween(Clock& clock, NodePtr node, double duration, Ease ease);
    static std::shared_ptr<Tween> make(Clock& clock, NodePtr node, double duration, Ease ease,
                                       const TweenVars& end, bool swapped,
                                       std::function<void()> on_complete);
    void start(const TweenVars& end, bool swapped);
    void apply(double progress, bool end);
    void update_blur();
    void update();
    void finish();

    Clock& clock_;
    NodePtr node_;
    double duration_;
    Ease ease_;
    double start_time_ = 0;
    std::vector<Channel> channels_;
    std::optional<ColorAdjust> color_from_, color_to_;
    double motion_blur_ = 0;
    Rect last_bounds_;  // stage bounds at the previous frame, for the motion blur
    bool finished_ = false;
    bool killed_ = false;
    Clock::HandlerId handler_ = 0;
    std::function<void()> on_complete_;
};

}  // namespace tavik
