// The ten children of an item, built from the settings of one slide. The text form of a slide
// is decided here and nowhere else.
#include <string>
#include <utility>

#include "document/document.h"

namespace vimbrel {
namespace {

// The strings and list are taken by value and moved in, so temporaries and a moved-from local
// arrive without a copy. The child list stays empty: the writer drops the text of an element that
// has children, so an element built here keeps its text in the file.
Element element(std::string name, std::vector<Attribute> attributes, std::string text = {}) {
    Element e;
    e.name = std::move(name);
    e.attributes = std::move(attributes);
    e.text = std::move(text);
    return e;
}

std::string yes_no(bool value) {
    return value ? "Yes" : "No";
}
// The three overloads are picked by the static type of the field: whole numbers never gain a
// fraction, and doubles take their own path. A field of type long or size_t would be ambiguous
// between them and needs a cast or another overload.
std::string num(long long value) {
    return std::to_string(value);
}
// Values the player reads as fractions; whole ones are written as before, without a fraction.
std::string num(double value) {
    return format_number(value);
}
std::string num(int value) {
    return std::to_string(value);
}

// A direction button shows its direction behind a fixed prefix ("From Left"); the document
// stores the bare name. A label without the prefix is taken to be the bare name already:
// cutting characters off it would only damage it.
std::string direction(std::string_view label, std::string_view prefix) {
    // substr clamps to the label's length, so a label shorter than the prefix simply fails the
    // comparison. With the prefix "From ", "From Left" loses five characters and gives "Left",
    // while "Left" or "from Left" comes back whole, since the match is exact and case-sensitive.
    if (label.substr(0, prefix.size()) == prefix) label.remove_prefix(prefix.size());
    return std::string(label);
}

}  // namespace

std::vector<Element> build_item_children(const SlideSettings& s) {
    // An empty music line means no music. The two marker texts are their own name; only a real
    // file has a size.
    std::string music_text = s.music_line.empty() ? std::string(NO_MUSIC) : s.music_line;
    // From here one flag decides both the name and the size, so a name or byte count left in the
    // settings from an earlier file is ignored when the line holds a marker.
    const bool music_file = music_text != NO_MUSIC && music_text != CONT_MUSIC;
    const std::string music_name = music_file ? s.music_name : music_text;
    // Being a double, this value is formatted through format_number when the music element is
    // built.
    const double music_bytes = music_file ? s.music_bytes : 0;
    // Slide medium and music together, in units of 1024 * 1024 bytes. With 3145728 bytes of media
    // and 524288 of music the quotient is 3670016 / 1048576 = 3.5.
    const double size_mb =
        Helper::roundoff(static_cast<double>(music_bytes + s.media_bytes) / 1048576.0, 3);

    // The elements are written in the order they are pushed, and so are the attributes within
    // each, so moving a line below changes the document's text.
    std::vector<Element> children;
    children.reserve(10);
    children.push_back(
        element("path", {{"size", num(s.media_bytes)}, {"name", s.media_name}}, s.media_url));
    // The music text is moved into the element, so it must not be read after this statement;
    // music_name is a separate copy and is unaffected.
    children.push_back(element("music",
                               {{"size", num(music_bytes)},
                                {"name", music_name},
                                {"fadein", yes_no(s.music_fadein)},
                                {"cont", yes_no(s.music_cont)},
                                {"fadeout", yes_no(s.music_fadeout)}},
                               std::move(music_text)));
    // An unticked pattern box writes -1 whatever number the setting still holds: pattern 4 with
    // the box off gives "-1".
    children.push_back(
        element("caption",
                {{"position", s.caption_position},
                 {"size", num(s.caption_size)},
                 {"color", num(s.caption_color)},
                 {"entry", s.caption_entry},
                 {"pattern", num(s.caption_pattern_checked ? s.caption_pattern : -1)}},
                s.caption_text));
    // Each effect has its own label prefix: "From " here, "To " on exit and "Focus " for the
    // slide. Passing the wrong one would leave the whole label in the document.
    children.push_back(
        element("entry_effect",
                {{"speed", num(s.entry_speed)}, {"dir", direction(s.entry_dir_label, "From ")}},
                s.entry_effect));
    children.push_back(element("exit_effect",
                               {{"speed", num(s.exit_speed)},
                                {"dir", direction(s.exit_dir_label, "To ")},
                                {"sync", yes_no(s.exit_sync)}},
                               s.exit_effect));
    children.push_back(element("slide_effect",
                               {{"crop", yes_no(s.crop)},
                                {"speed", num(s.slide_time)},
                                {"dir", direction(s.slide_dir_label, "Focus ")},
                                {"tint", s.tint},
                                {"alignx", num(s.alignx)},
                                {"aligny", num(s.aligny)}},
                               s.slide_effect));
    children.push_back(element("theme_style",
                               {{"color", num(s.theme_color)},
                                {"vspeed", num(s.theme_vspeed)},
                                {"wspeed", num(s.theme_wspeed)},
                                {"density", num(s.theme_density)}},
                               s.theme));
    // In spite of its name this element carries data: its text says whether the slide is a video
    // and var_a1 holds the length in seconds. The other four attributes are constants.
    children.push_back(element("reserved1",
                               {{"var_a1", format_number(s.video_seconds)},
                                {"var_b1", "0"},
                                {"var_c1", "0"},
                                {"var_d1", "na"},
                                {"var_e1", "na"}},
                               yes_no(s.is_video)));
    // Constant for every slide, so the item has the same set of children whatever its settings
    // are.
    children.push_back(element(
        "reserved2",
        {{"var_a2", "na"}, {"var_b2", "na"}, {"var_c2", "na"}, {"var_d2", "na"}, {"var_e2", "na"}},
        "na"));
    // Without a text argument the element is written in the self-closing form. Besides list
    // positions it carries the combined size worked out above, under size_mb_idx.
    children.push_back(element("indices", {{"entry_effect_idx", num(s.entry_effect_idx)},
                                           {"exit_effect_idx", num(s.exit_effect_idx)},
                                           {"slide_effect_idx", num(s.slide_effect_idx)},
                                           {"slide_tint_idx", num(s.slide_tint_idx)},
                                           {"entry_speed_idx", num(s.entry_speed_idx)},
                                           {"exit_speed_idx", num(s.exit_speed_idx)},
                                           {"slide_time_idx", num(s.slide_time_idx)},
                                           // the same list as slide_effect_idx
                                           {"slide_style_idx", num(s.slide_effect_idx)},
                                           {"caption_pos_idx", num(s.caption_pos_idx)},
                                           {"caption_entry_idx", num(s.caption_entry_idx)},
                                           {"caption_font_idx", num(s.caption_font_idx)},
                                           {"theme_wspeed_idx", num(s.theme_wspeed_idx)},
                                           {"theme_vspeed_idx", num(s.theme_vspeed_idx)},
                                           {"theme_density_idx", num(s.theme_density_idx)},
                                           {"theme_style_idx", num(s.theme_style_idx)},
                                           {"size_mb_idx", format_number(size_mb)},
                                           {"reserved_i1_idx", "0"},
                                           {"reserved_i2_idx", "0"},
                                           {"reserved_i3_idx", "0"},
                                           {"reserved_i4_idx", "0"},
                                           {"reserved_i5_idx", "0"}}));
    return children;
}

}  // namespace vimbrel
