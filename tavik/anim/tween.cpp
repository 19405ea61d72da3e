#include "tavik/anim/tween.h"

#include <algorithm>
#include <cmath>

namespace tavik {

namespace {

// Motion blur: per axis, the larger distance that the node's two edges on that axis (its stage
// bounds) moved since the previous frame, times the strength, divided by this. Taking the edges
// rather than the centre blurs a zoom that shrinks in place as well as a move.
constexpr double MOTION_BLUR_DIVISOR = 4;
// Keeps the blur of a very fast frame (the first frame of an ease-out) within what a renderer
// draws cheaply.
constexpr double MOTION_BLUR_MAX = 40;

double clamp100(double v) {
    return std::clamp(v, -100.0, 100.0);
}

}  // namespace

// Each of the three adjustments is a standard 4x5 matrix; they apply in the order saturation,
// contrast, brightness (brightness is added last, so "exposed" lifts the greyed, contrasted
// picture evenly):
// - saturation s = 1 + saturation/100 mixes each channel with the luminance
//   L = 0.3086 R + 0.6094 G + 0.0820 B: C' = s C + (1 - s) L. At -100 every channel is L (grey).
// - contrast c = 1 + contrast/100 scales about mid-grey: C' = c C + 128 (1 - c).
// - brightness adds brightness * 2.55 to each channel (+-100 moves by the full 0..255 range).
// Alpha is left unchanged.
ColorMatrix ColorAdjust::to_matrix() const {
    constexpr double LR = 0.3086, LG = 0.6094, LB = 0.0820;
    const double s = 1 + clamp100(saturation) / 100;
    const double c = 1 + clamp100(contrast) / 100;
    const double off = clamp100(brightness) * 2.55;
    const double is = 1 - s;
    ColorMatrix sat{{LR * is + s, LG * is,     LB * is,     0, 0,  //
                     LR * is,     LG * is + s, LB * is,     0, 0,  //
                     LR * is,     LG * is,     LB * is + s, 0, 0,  //
                     0,           0,           0,           1, 0}};
    const double co = 128 * (1 - c);
    ColorMatrix con{{c, 0, 0, 0, co,  //
                     0, c, 0, 0, co,  //
                     0, 0, c, 0, co,  //
                     0, 0, 0, 1, 0}};
    ColorMatrix bri{{1, 0, 0, 0, off,  //
                     0, 1, 0, 0, off,  //
                     0, 0, 1, 0, off,  //
                     0, 0, 0, 1, 0}};
    return bri * (con * sat);
}

Tween::Tween(Clock& clock, NodePtr node, double duration, Ease ease)
    : clock_(clock), node_(std::move(node)), duration_(duration), ease_(ease) {}

// Nothing to undo: a running tween is owned by its frame handler, so by the time it is destroyed
// the handler is gone (removed at the end or by kill(), or destroyed with the clock).
Tween::~Tween() = default;

std::shared_ptr<Tween> Tween::to(Clock& clock, NodePtr node, double duration_s, TweenVars end,
                                 Ease ease, std::function<void()> on_complete) {
    return make(clock, std::move(node), duration_s, ease, end, false, std::move(on_complete));
}

std::shared_ptr<Tween> Tween::from(Clock& clock, NodePtr node, double duration_s, TweenVars end,
                                   Ease ease, std::function<void()> on_complete) {
    return make(clock, std::move(node), duration_s, ease, end, true, std::move(on_complete));
}

std::shared_ptr<Tween> Tween::make(Clock& clock, NodePtr node, double duration, Ease ease,
                                   const TweenVars& end, bool swapped,
                                   std::function<void()> on_complete) {
    std::shared_ptr<Tween> t(new Tween(clock, std::move(node), duration, ease));
    t->on_complete_ = std::move(on_complete);
    t->start(end, swapped);
    return t;
}

void Tween::start(const TweenVars& end, bool swapped) {
    start_time_ = clock_.now();
    if (!node_) {
        finish();
        return;
    }
    Node& n = *node_;
    auto channel = [&](const std::optional<TweenValue>& v, double Node::*prop) {
        if (!v) return;
        double current = n.*prop;
        double target = v->relative ? current + v->value : v->value;
        if (swapped) {
            channels_.push_back({prop, target, current});
            n.*prop = target;
        } else {
            channels_.push_back({prop, current, target});
        }
    };
    channel(end.x, &Node::x);
    channel(end.y, &Node::y);
    channel(end.scale_x, &Node::scale_x);
    channel(end.scale_y, &Node::scale_y);
    channel(end.rotation, &Node::rotation);
    channel(end.rotation_y, &Node::rotation_y);
    channel(end.alpha, &Node::alpha);
    if (end.color) {
        color_from_ = swapped ? *end.color : ColorAdjust{};
        color_to_ = swapped ? ColorAdjust{} : *end.color;
        n.color = color_from_->to_matrix();
    }
    motion_blur_ = std::isfinite(end.motion_blur) ? std::max(0.0, end.motion_blur) : 0;
    last_bounds_ = n.bounds_in_stage();

    if (duration_ <= 0) {
        finish();
        return;
    }
    // The handler owns the tween while it runs (see tween.h).
    handler_ = clock_.add_frame_handler([self = shared_from_this()] { self->update(); });
}

// `end` sets the exact end values; eased progress may pass 1 on the way (back ease-out).
void Tween::apply(double p, bool end) {
    Node& n = *node_;
    for (const auto& ch : channels_) n.*ch.prop = end ? ch.to : ch.from + (ch.to - ch.from) * p;
    if (color_to_) {
        if (end) {
            n.color = color_to_->to_matrix();
        } else {
            auto mix = [p](double a, double b) { return a + (b - a) * p; };
            ColorAdjust a{mix(color_from_->brightness, color_to_->brightness),
                          mix(color_from_->contrast, color_to_->contrast),
                          mix(color_from_->saturation, color_to_->saturation)};
            n.color = a.to_matrix();
        }
    }
}

void Tween::update_blur() {
    Rect b = node_->bounds_in_stage();
    const double k = motion_blur_ / MOTION_BLUR_DIVISOR;
    double dx =
        std::max(std::abs(b.x - last_bounds_.x), std::abs(b.right() - last_bounds_.right()));
    double dy =
        std::max(std::abs(b.y - last_bounds_.y), std::abs(b.bottom() - last_bounds_.bottom()));
    node_->blur_x = std::min(MOTION_BLUR_MAX, k * dx);
    node_->blur_y = std::min(MOTION_BLUR_MAX, k * dy);
    last_bounds_ = b;
}

void Tween::update() {
    if (finished_) return;
    const double t = clock_.now() - start_time_;
    if (t >= duration_ - 1e-9) {
        finish();
        return;
    }
    apply(eased_progress(ease_, t, duration_), false);
    if (motion_blur_ > 0) update_blur();
}

void Tween::finish() {
    auto keep = shared_from_this();  // removing the handler may drop the last other owner
    if (finished_) return;
    finished_ = true;
    if (node_) {
        apply(1, true);
        if (motion_blur_ > 0) node_->blur_x = node_->blur_y = 0;
    }
    if (handler_) clock_.remove_frame_handler(handler_);
    handler_ = 0;
    auto cb = std::move(on_complete_);
    on_complete_ = nullptr;
    if (cb) cb();
}

void Tween::kill() {
    auto keep = shared_from_this();
    if (finished_) return;
    finished_ = killed_ = true;
    if (node_ && motion_blur_ > 0) node_->blur_x = node_->blur_y = 0;
    if (handler_) clock_.remove_frame_handler(handler_);
    handler_ = 0;
    on_complete_ = nullptr;
}

void Tween::on_complete(std::function<void()> fn) {
    if (killed_) return;
    if (finished_) {
        if (fn) fn();
        return;
    }
    on_complete_ = std::move(fn);
}

}  // namespace tavik
