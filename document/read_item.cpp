// An item's children read back into the settings of one slide. What a missing, empty or
// malformed value means is decided here and nowhere else; the player reads through it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "document/document.h"

namespace vimbrel {
namespace {

// A time never runs backwards: negative values and text that is not a number are 0.
double duration(const std::string& text) {
    const double v = parse_number(text, 0);
    return v > 0 ? v : 0;
}

// parse_number gives only finite numbers or the fallback.
double number(const std::string& text, double fallback) {
    return parse_number(text, fallback);
}

// Kept within what a long long holds: converting a larger double (a hand-edited "1e308") is
// undefined. 2^53 is exact as a double and far beyond any colour or size.
long long whole_number(const std::string& text, double fallback) {
    constexpr double kLimit = 9007199254740992.0;
    return static_cast<long long>(std::floor(std::clamp(number(text, fallback), -kLimit, kLimit)));
}

// A row of an option list; the editor puts rows out of range back on the first one.
int row(const std::string& text) {
    constexpr double kMax = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(number(text, 0), -kMax, kMax));
}

// The pattern value: an empty value counts as 0, and anything that is not a whole number
// (text, a fraction) names no pattern (-1).
int pattern_index(const std::string& text) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return 0;
    const double v = parse_number(text, -1);
    return v == std::floor(v) ? static_cast<int>(std::clamp(v, -1.0, 1e6)) : -1;
}

}  // namespace

SlideSettings read_item(const Element& item) {
    static const Element kEmpty;
    auto child = [&](std::string_view name) -> const Element& {
        const Element* c = item.child(name);
        return c ? *c : kEmpty;
    };
    const Element& path = child("path");
    const Element& music = child("music");
    const Element& caption = child("caption");
    const Element& entry = child("entry_effect");
    const Element& exit = child("exit_effect");
    const Element& effect = child("slide_effect");
    const Element& theme = child("theme_style");
    const Element& reserved = child("reserved1");
    const Element& indices = child("indices");

    SlideSettings s;
    s.media_url = path.text;
    s.media_name = path.attr_or("name");
    s.media_bytes = number(path.attr_or("size"), 0);
    s.is_video = reserved.text == "Yes";
    s.video_seconds = duration(reserved.attr_or("var_a1"));

    s.music_line = music.text;
    s.music_name = music.attr_or("name");
    s.music_bytes = number(music.attr_or("size"), 0);
    s.music_fadein = music.attr_or("fadein") == "Yes";
    s.music_cont = music.attr_or("cont") != "No";
    s.music_fadeout = music.attr_or("fadeout") != "No";

    s.caption_text = caption.text;
    s.caption_position = caption.attr_or("position");
    s.caption_size = whole_number(caption.attr_or("size"), 54);
    s.caption_color = whole_number(caption.attr_or("color"), 0);
    s.caption_entry = caption.attr_or("entry");
    const int pattern = pattern_index(caption.attr_or("pattern"));
    s.caption_pattern_checked = pattern >= 0;
    s.caption_pattern = std::max(pattern, 0);

    s.entry_effect = entry.text;
    s.entry_speed = duration(entry.attr_or("speed"));
    s.entry_dir_label = entry.attr_or("dir");
    s.exit_effect = exit.text;
    s.exit_speed = duration(exit.attr_or("speed"));
    s.exit_dir_label = exit.attr_or("dir");
    s.exit_sync = exit.attr_or("sync") != "No";

    s.slide_effect = effect.text;
    s.crop = effect.attr_or("crop") != "No";
    s.slide_time = duration(effect.attr_or("speed"));
    s.slide_dir_label = effect.attr_or("dir");
    s.tint = effect.attr_or("tint");
    s.alignx = number(effect.attr_or("alignx"), 0);
    s.aligny = number(effect.attr_or("aligny"), 0);

    s.theme = theme.text;
    // Cut to 32 bits by truncation, as a colour picker's value would be.
    s.theme_color = static_cast<long long>(
        std::clamp(number(theme.attr_or("color"), 0xFFFFFF), 0.0, 4294967295.0));
    s.theme_vspeed = number(theme.attr_or("vspeed"), 5);
    s.theme_wspeed = number(theme.attr_or("wspeed"), 5);
    s.theme_density = number(theme.attr_or("density"), 5);

    s.entry_effect_idx = row(indices.attr_or("entry_effect_idx"));
    s.exit_effect_idx = row(indices.attr_or("exit_effect_idx"));
    // The slide style's list is the slide effect's; the editor reads it from this row.
    s.slide_effect_idx = row(indices.attr_or("slide_style_idx"));
    s.slide_tint_idx = row(indices.attr_or("slide_tint_idx"));
    s.entry_speed_idx = row(indices.attr_or("entry_speed_idx"));
    s.exit_speed_idx = row(indices.attr_or("exit_speed_idx"));
    s.slide_time_idx = row(indices.attr_or("slide_time_idx"));
    s.caption_pos_idx = row(indices.attr_or("caption_pos_idx"));
    s.caption_entry_idx = row(indices.attr_or("caption_entry_idx"));
    s.caption_font_idx = row(indices.attr_or("caption_font_idx"));
    s.theme_wspeed_idx = row(indices.attr_or("theme_wspeed_idx"));
    s.theme_vspeed_idx = row(indices.attr_or("theme_vspeed_idx"));
    s.theme_density_idx = row(indices.attr_or("theme_density_idx"));
    s.theme_style_idx = row(indices.attr_or("theme_style_idx"));
    return s;
}

}  // namespace vimbrel
