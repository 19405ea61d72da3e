// XMLPlayer: the entry and exit transitions, the slide zoom and the tints. All of them animate the
// whole holder, never the media inside it. W and H are the holder's extent (its "childclip" and
// its media, which may overflow the stage) at its current scale, measured when the tween is made.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tavik/xml_player.h"

namespace tavik {

namespace {

// A direction word as a step on each axis: -1 towards the left or top, 1 towards the right or
// bottom, 0 neither. "Center" is both 0; any other word is no direction.
struct Direction {
    int h = 0, v = 0;
};

std::optional<Direction> parse_direction(std::string_view word) {
    static constexpr std::pair<std::string_view, Direction> WORDS[] = {
        {"TopLeft", {-1, -1}},   {"Top", {0, -1}},   {"TopRight", {1, -1}},
        {"Left", {-1, 0}},       {"Center", {0, 0}}, {"Right", {1, 0}},
        {"BottomLeft", {-1, 1}}, {"Bottom", {0, 1}}, {"BottomRight", {1, 1}},
    };
    for (const auto& [w, d] : WORDS)
        if (w == word) return d;
    return std::nullopt;
}

// Picks the value for a step of -1, 0 or 1.
double by_step(int step, double negative, double zero, double positive) {
    return step < 0 ? negative : step > 0 ? positive : zero;
}

TweenVars at_position(double x, double y) {
    TweenVars v;
    v.x = TweenValue{x};
    v.y = TweenValue{y};
    return v;
}

TweenPtr tint(Clock& clock, const NodePtr& holder, double brightness, double contrast,
              double saturation) {
    TweenVars v;
    v.color = ColorAdjust{brightness, contrast, saturation};
    return Tween::to(clock, holder, 1.0, v, Ease::Linear);
}

}  // namespace

TweenPtr XMLPlayer::track_holder_tween(int n, TweenPtr tween) {
    auto& list = slide_state(n).tweens;
    std::erase_if(list, [](const TweenPtr& t) { return t->finished(); });
    if (tween && !tween->finished()) list.push_back(tween);
    return tween;
}

TweenPtr XMLPlayer::add_entry_tween(int n, double e, const std::string& name,
                                    const std::string& dir) {
    const auto& h = holder(n);
    if (name == "fly-in") return track_holder_tween(n, GetTween_fly(h, e, true, dir));
    if (name == "zoom-in") return track_holder_tween(n, GetTween_zoom(h, e, "entry"));
    if (name == "fade-in") return track_holder_tween(n, GetTween_fade(h, e, true));
    if (name == "spin-in") return track_holder_tween(n, GetTween_spin(h, e, true));
    return nullptr;
}

void XMLPlayer::add_slide_tween(int n, double s, const std::string& name, const std::string& tint,
                                const std::string& dir) {
    const auto& h = holder(n);
    if (tint == "black-white")
        track_holder_tween(n, GetTween_BlackAndWhite(h));
    else if (tint == "sepia")
        track_holder_tween(n, GetTween_sepia(h));
    else if (tint == "exposed")
        track_holder_tween(n, GetTween_exposed(h));
    if (name == "zoom-in")
        track_holder_tween(n, GetTween_zoom(h, s, "slide", dir, 2, values(n).fit));
}

TweenPtr XMLPlayer::add_exit_tween(int n, double x, const std::string& name,
                                   const std::string& dir) {
    const auto& h = holder(n);
    if (name == "fly-out") return track_holder_tween(n, GetTween_fly(h, x, false, dir));
    if (name == "zoom-out") return track_holder_tween(n, GetTween_zoom(h, x, "exit"));
    if (name == "fade-out") return track_holder_tween(n, GetTween_fade(h, x, false));
    if (name == "spin-out") return track_holder_tween(n, GetTween_spin(h, x, false));
    return nullptr;
}

TweenPtr XMLPlayer::GetTween_fly(const NodePtr& holder, double d, bool entering,
                                 std::string_view dir) {
    // One holder width or height in the named direction.
    const Direction to = parse_direction(dir).value_or(Direction{});
    TweenVars v =
        at_position(holder->x + to.h * holder->width(), holder->y + to.v * holder->height());
    return entering ? Tween::from(clock(), holder, d, v, Ease::CircOut)
                    : Tween::to(clock(), holder, d, v, Ease::CircOut);
}

TweenPtr XMLPlayer::GetTween_spin(const NodePtr& holder, double d, bool entering) {
    TweenVars v = at_position(holder->x + holder->width(), holder->y + holder->height());
    v.scale_x = TweenValue{0};
    v.scale_y = TweenValue{0};
    v.rotation = TweenValue{-360};
    return entering ? Tween::from(clock(), holder, d, v, Ease::CircOut)
                    : Tween::to(clock(), holder, d, v, Ease::CircOut);
}

TweenPtr XMLPlayer::GetTween_fade(const NodePtr& holder, double d, bool entering) {
    TweenVars v;
    if (entering) {
        holder->alpha = 0;
        v.alpha = TweenValue{1};
    } else {
        v.alpha = TweenValue{0};
    }
    return Tween::to(clock(), holder, d, v, Ease::Linear);
}

TweenPtr XMLPlayer::GetTween_zoom(const NodePtr& holder, double d, std::string_view kind,
                                  std::string_view focus, double factor, bool fit) {
    const double W = holder->width(), H = holder->height();
    const double x = holder->x, y = holder->y;
    if (kind == "entry" || kind == "exit") {
        // Shrinks to the centre of its extent; the entry runs the other way, out of the centre.
        TweenVars v = at_position(x + W / 2, y + H / 2);
        v.scale_x = TweenValue{0};
        v.scale_y = TweenValue{0};
        v.motion_blur = motion_blur_strength_;
        return kind == "entry" ? Tween::from(clock(), holder, d, v, Ease::Linear)
                               : Tween::to(clock(), holder, d, v, Ease::Linear);
    }
    if (kind != "slide") return nullptr;

    const double k = factor;
    auto media = holder->top_child();
    if (media && media->name == "childclip") media = nullptr;
    const Rect c = media ? media->bounds_in_parent() : Rect{0, 0, HOLDER_DEF_W, HOLDER_DEF_H};
    double ox = 0, oy = 0;
    if (fit) {
        // The offsets bring the named edge of the magnified picture to the stage's edge, or centre
        // it on an axis where it stays smaller than the stage.
        const double rx = HOLDER_DEF_W - c.w * k, ry = HOLDER_DEF_H - c.h * k;
        ox = rx <= 0 ? c.x * k : c.x * k - rx / 2;
        oy = ry <= 0 ? c.y * k : c.y * k - ry / 2;
    }
    const double left = x - ox, hmid = x - W * (k - 1) / 2, right = x - W * (k - 1) + ox;
    const double top = y - oy, vmid = y - H * (k - 1) / 2, bottom = y - H * (k - 1) + oy;
    double ex = x, ey = y;  // any other focus: no move
    if (const auto d = parse_direction(focus)) {
        ex = by_step(d->h, left, hmid, right);
        ey = by_step(d->v, top, vmid, bottom);
    }
    const double sx = holder->scale_x * k, sy = holder->scale_y * k;
    if (media) {
        // The formula can uncover the stage (a filled picture aligned to its overflowing side and
        // zoomed toward that side): the holder is held where the magnified picture still covers
        // every axis it can cover. Start and end both cover, and position and scale run on the same
        // ease, so every frame between covers too.
        auto cover = [](double pos, double scale, double from, double len, double stage) {
            const double lo = stage - scale * (from + len), hi = -scale * from;
            return lo <= hi ? std::clamp(pos, lo, hi) : pos;
        };
        ex = cover(ex, sx, c.x, c.w, HOLDER_DEF_W);
        ey = cover(ey, sy, c.y, c.h, HOLDER_DEF_H);
    }
    TweenVars v = at_position(ex, ey);
    v.scale_x = TweenValue{sx};
    v.scale_y = TweenValue{sy};
    return Tween::to(clock(), holder, d, v, Ease::CircOut);
}

TweenPtr XMLPlayer::GetTween_BlackAndWhite(const NodePtr& holder) {
    return tint(clock(), holder, 0, 0, -100);
}

TweenPtr XMLPlayer::GetTween_sepia(const NodePtr& holder) {
    return tint(clock(), holder, 0, 0, -80);
}

TweenPtr XMLPlayer::GetTween_exposed(const NodePtr& holder) {
    return tint(clock(), holder, 36, 36, -100);
}

}  // namespace tavik
