#include "tavik/slide_values.h"

#include <algorithm>
#include <cmath>

namespace tavik {

namespace {

double duration(const vimbrel::Element& item, std::string_view child, std::string_view attr) {
    double v = vimbrel::parse_number(item.child_attr(child, attr), 0);
    return std::isfinite(v) && v > 0 ? v : 0;
}

}  // namespace

double SlideValues::display_time() const {
    if (!is_video) return effect_speed;
    return std::max(0.0, video_seconds - exit_speed - entry_speed);
}

SlideValues read_slide(const vimbrel::Element& item) {
    SlideValues v;
    v.is_video = item.child_text("reserved1") == "Yes";
    v.video_seconds = duration(item, "reserved1", "var_a1");
    v.entry_name = item.child_text("entry_effect");
    v.entry_dir = item.child_attr("entry_effect", "dir");
    v.entry_speed = duration(item, "entry_effect", "speed");
    v.exit_name = item.child_text("exit_effect");
    v.exit_dir = item.child_attr("exit_effect", "dir");
    v.exit_speed = duration(item, "exit_effect", "speed");
    v.exit_synced = item.child_attr("exit_effect", "sync") != "No";
    v.effect_name = item.child_text("slide_effect");
    v.effect_tint = item.child_attr("slide_effect", "tint");
    v.effect_dir = item.child_attr("slide_effect", "dir");
    v.effect_speed = duration(item, "slide_effect", "speed");
    v.fit = item.child_attr("slide_effect", "crop") == "No";
    auto align = [&](std::string_view attr) {
        double a = vimbrel::parse_number(item.child_attr("slide_effect", attr), 0);
        return std::isfinite(a) ? a : 0;
    };
    v.alignx = align("alignx");
    v.aligny = align("aligny");
    v.theme = item.child_text("theme_style");
    return v;
}

SlideTimes slide_times(const SlideValues& v) {
    SlideTimes t;
    t.e = v.entry_speed;
    t.x = v.exit_speed;
    t.s = v.display_time();
    t.p = (t.s > 0 && !v.is_video) ? 0.5 : 0;
    t.t_cap = 0.2 + t.e;
    t.t_fx = t.t_cap + t.p;
    t.t_out = t.t_fx + t.s + t.p;
    t.t_end = t.t_out + t.x;
    return t;
}

}  // namespace tavik
