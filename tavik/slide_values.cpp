/*
 * Turns one document item into the player's values, then adds their durations up into the slide's
 * timeline positions.
 */
#include "tavik/slide_values.h"

#include <algorithm>
#include <cmath>

namespace tavik {

double SlideValues::display_time() const {
    if (!is_video) return effect_speed;
    return std::max(0.0, video_seconds - exit_speed - entry_speed);
}

SlideValues read_slide(const vimbrel::Element& item) {
    vimbrel::SlideSettings s = vimbrel::read_item(item);
    SlideValues v;
    v.is_video = s.is_video;
    v.video_seconds = s.video_seconds;
    v.entry_name = std::move(s.entry_effect);
    v.entry_dir = std::move(s.entry_dir_label);
    v.entry_speed = s.entry_speed;
    v.exit_name = std::move(s.exit_effect);
    v.exit_dir = std::move(s.exit_dir_label);
    v.exit_speed = s.exit_speed;
    v.exit_synced = s.exit_sync;
    v.effect_name = std::move(s.slide_effect);
    v.effect_tint = std::move(s.tint);
    v.effect_dir = std::move(s.slide_dir_label);
    v.effect_speed = s.slide_time;
    v.fit = !s.crop;
    v.alignx = s.alignx;
    v.aligny = s.aligny;
    v.theme = std::move(s.theme);
    return v;
}

SlideTimes slide_times(const SlideValues& v) {
    SlideTimes t;
    t.e = v.entry_speed;
    t.x = v.exit_speed;
    t.s = v.display_time();
    // Only images pause before and after their display. An image with e=1, s=5, x=2 gets t_cap
    // 1.2, t_fx 1.7, t_out 7.2 and t_end 9.2. A 10 second video with the same e and x has s=7 and
    // ends at 10.2, its full length after the 0.2 start.
    t.p = (t.s > 0 && !v.is_video) ? 0.5 : 0;
    t.t_cap = 0.2 + t.e;
    t.t_fx = t.t_cap + t.p;
    t.t_out = t.t_fx + t.s + t.p;
    t.t_end = t.t_out + t.x;
    return t;
}

}  // namespace tavik
