// The values the player reads from one `item` of the document, read once per use so that the
// sequencer, the media code and the transitions agree on defaults and on bad numbers.
#pragma once

#include <string>

#include "document/document.h"

namespace tavik {

struct SlideValues {
    bool is_video = false;     // reserved1 text "Yes"
    double video_seconds = 0;  // reserved1 var_a1
    std::string entry_name, entry_dir;
    double entry_speed = 0;  // e
    std::string exit_name, exit_dir;
    double exit_speed = 0;    // x
    bool exit_synced = true;  // exit_effect sync, anything but "No"
    std::string effect_name, effect_tint, effect_dir;
    double effect_speed = 0;  // slide_effect speed (image display time)
    bool fit = false;         // slide_effect crop "No"
    double alignx = 0, aligny = 0;
    std::string theme;

    // s: the display time (video: its length less entry and exit, never below 0).
    double display_time() const;
    bool has_theme() const { return !theme.empty() && theme != "None"; }
};

// Read through vimbrel::read_item, which decides every default: durations that are negative or
// not numbers read as 0, so no timeline step moves backwards.
SlideValues read_slide(const vimbrel::Element& item);

// The timeline positions of one slide, in seconds from its start.
struct SlideTimes {
    double e = 0, x = 0, s = 0, p = 0;
    double t_cap = 0, t_fx = 0, t_out = 0, t_end = 0;
};
SlideTimes slide_times(const SlideValues& v);

}  // namespace tavik
