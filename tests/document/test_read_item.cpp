// Reading a slide back: what build_item_children writes reads back as the same settings, and
// every missing, empty or malformed value has the one meaning the player gives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/document.h"

using namespace vimbrel;

namespace {

Element item_of(std::vector<Element> children) {
    Element item;
    item.name = "item";
    item.children = std::move(children);
    return item;
}

// An item with one child holding one attribute (or, with an empty attribute name, a text).
Element fragment(const std::string& child, const std::string& attr, const std::string* value) {
    // A null value leaves the child in place without the attribute or text, while a pointer to an
    // empty string sets it to empty. The table of cases below needs these two told apart.
    Element c;
    c.name = child;
    if (value) {
        if (attr.empty())
            c.text = *value;
        else
            c.set_attr(attr, *value);
    }
    return item_of({c});
}

}  // namespace

// Goes round twice: settings to children to settings, then to children again. The elements are
// handed over in memory, so XML escaping plays no part here. The first check shows that no field
// is lost or altered in reading, the second that the settings read back write the same children.
TEST(ReadItem, WhatIsBuiltReadsBackAsTheSameSettings) {
    SlideSettings a;  // the editor's starting slide, with no music
    a.music_line = std::string(NO_MUSIC);
    a.music_name = std::string(NO_MUSIC);
    a.caption_pattern_checked = false;
    // The editor hands over directions without their buttons' prefixes.
    a.entry_dir_label = "Left";
    a.exit_dir_label = "Right";
    a.slide_dir_label = "Center";

    SlideSettings b;  // every field away from its default, fractions where the player takes them
    b.media_url = "vimbrel-storage:/vimbrel/rsc/clip.mp4";
    b.media_name = "clip.mp4";
    b.media_bytes = 3145728;
    b.is_video = true;
    b.video_seconds = 12.345;
    b.music_line = "vimbrel-storage:/vimbrel/rsc/song.mp3";
    b.music_name = "song.mp3";
    b.music_bytes = 2048000;
    b.music_fadein = true;
    b.music_cont = false;
    b.music_fadeout = false;
    // The spaces at both ends, the markup characters and the line break have to survive, so
    // neither writing nor reading may trim or normalise the caption.
    b.caption_text = " Tom & \"Jerry\" <3\nsecond line ";
    b.caption_position = "top";
    b.caption_size = 72;
    b.caption_color = 16711680;
    b.caption_entry = "3d-words";
    b.caption_pattern_checked = true;
    b.caption_pattern = 4;
    b.entry_effect = "fade-in";
    b.entry_speed = 0.5;
    b.entry_dir_label = "TopLeft";
    b.exit_effect = "None";
    b.exit_speed = 2.25;
    b.exit_dir_label = "BottomRight";
    b.exit_sync = false;
    b.slide_effect = "pan";
    b.crop = false;
    b.slide_time = 7.5;
    b.slide_dir_label = "Top";
    b.tint = "sepia";
    b.alignx = -1;
    b.aligny = 0.25;
    b.theme = "Snow";
    // The three bytes differ, so a swap of their order would change the number and fail the
    // comparison.
    b.theme_color = 0x123456;
    b.theme_vspeed = 1;
    b.theme_wspeed = 9;
    b.theme_density = 3;
    // Gives each index its own number, from 1 for entry_effect_idx to 14 for theme_style_idx. With
    // equal numbers, two indices swapped between writer and reader would go unnoticed.
    int r = 1;
    for (int* idx :
         {&b.entry_effect_idx, &b.exit_effect_idx, &b.slide_effect_idx, &b.slide_tint_idx,
          &b.entry_speed_idx, &b.exit_speed_idx, &b.slide_time_idx, &b.caption_pos_idx,
          &b.caption_entry_idx, &b.caption_font_idx, &b.theme_wspeed_idx, &b.theme_vspeed_idx,
          &b.theme_density_idx, &b.theme_style_idx})
        *idx = r++;

    for (const SlideSettings& s : {a, b}) {
        const Element item = item_of(build_item_children(s));
        const SlideSettings back = read_item(item);
        EXPECT_EQ(back, s);
        EXPECT_EQ(build_item_children(back), item.children);
    }
}

// Each case pairs one stored value with the field it ends up in and runs it through seven inputs.
// The fallback belongs to the field, not to the type: a missing caption size is 54, a missing
// theme speed 5 and a missing slide time 0.
TEST(ReadItem, MissingEmptyAndMalformedValues) {
    // What each value reads as when its child is missing, the value missing, empty, "no",
    // negative, not a number, or huge ("1e400" overflows a double).
    struct Case {
        const char* child;
        const char* attr;  // "" for the child's text
        std::vector<double>
            expected;  // missing child, missing value, "", "no", "-3", "NaN", "1e400"
        // Returns double so that flags, whole numbers and fractions fit one table; flags become 1
        // or 0.
        double (*get)(const SlideSettings&);
    };
    // Negative numbers are treated field by field. Speeds and times turn -3 into 0, alignment and
    // caption size keep it, and the theme colour becomes 0 where the caption colour stays -3. The
    // flags keep their defaults for the lower-case "no"; the capitalised "No" further down is what
    // switches sync and crop off.
    const std::vector<Case> cases = {
        {"exit_effect",
         "sync",
         {1, 1, 1, 1, 1, 1, 1},
         [](const SlideSettings& s) { return s.exit_sync ? 1.0 : 0.0; }},
        {"slide_effect",
         "crop",
         {1, 1, 1, 1, 1, 1, 1},
         [](const SlideSettings& s) { return s.crop ? 1.0 : 0.0; }},
        {"music",
         "fadein",
         {0, 0, 0, 0, 0, 0, 0},
         [](const SlideSettings& s) { return s.music_fadein ? 1.0 : 0.0; }},
        {"music",
         "fadeout",
         {1, 1, 1, 1, 1, 1, 1},
         [](const SlideSettings& s) { return s.music_fadeout ? 1.0 : 0.0; }},
        {"reserved1",
         "",
         {0, 0, 0, 0, 0, 0, 0},
         [](const SlideSettings& s) { return s.is_video ? 1.0 : 0.0; }},
        {"entry_effect",
         "speed",
         {0, 0, 0, 0, 0, 0, 0},
         [](const SlideSettings& s) { return s.entry_speed; }},
        {"exit_effect",
         "speed",
         {0, 0, 0, 0, 0, 0, 0},
         [](const SlideSettings& s) { return s.exit_speed; }},
        {"slide_effect",
         "speed",
         {0, 0, 0, 0, 0, 0, 0},
         [](const SlideSettings& s) { return s.slide_time; }},
        {"reserved1",
         "var_a1",
         {0, 0, 0, 0, 0, 0, 0},
         [](const SlideSettings& s) { return s.video_seconds; }},
        {"slide_effect",
         "alignx",
         {0, 0, 0, 0, -3, 0, 0},
         [](const SlideSettings& s) { return s.alignx; }},
        {"path",
         "size",
         {0, 0, 0, 0, -3, 0, 0},
         [](const SlideSettings& s) { return s.media_bytes; }},
        {"caption",
         "size",
         {54, 54, 54, 54, -3, 54, 54},
         [](const SlideSettings& s) { return double(s.caption_size); }},
        {"caption",
         "color",
         {0, 0, 0, 0, -3, 0, 0},
         [](const SlideSettings& s) { return double(s.caption_color); }},
        {"caption",
         "pattern",
         {0, 0, 0, -1, -1, -1, -1},
         [](const SlideSettings& s) {
             // In this row -1 stands for an unchecked pattern, which keeps it apart from pattern
             // 0. Missing and empty values read as pattern 0, checked; text, negative and
             // overflowing values uncheck it.
             return s.caption_pattern_checked ? double(s.caption_pattern) : -1.0;
         }},
        {"theme_style",
         "color",
         {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0xFFFFFF, 0xFFFFFF},
         [](const SlideSettings& s) { return double(s.theme_color); }},
        {"theme_style",
         "wspeed",
         {5, 5, 5, 5, -3, 5, 5},
         [](const SlideSettings& s) { return s.theme_wspeed; }},
        {"theme_style",
         "density",
         {5, 5, 5, 5, -3, 5, 5},
         [](const SlideSettings& s) { return s.theme_density; }},
        {"indices",
         "slide_time_idx",
         {0, 0, 0, 0, -3, 0, 0},
         [](const SlideSettings& s) { return double(s.slide_time_idx); }},
    };
    // Must keep the order of the last five expected columns. "NaN" has to read as an ordinary
    // number, since a real NaN is unequal to itself and would fail any comparison.
    const std::vector<std::string> values = {"", "no", "-3", "NaN", "1e400"};
    for (const Case& c : cases) {
        std::vector<double> got;
        // The two reads before the loop fill the first two columns: no child at all, then a child
        // without the value.
        got.push_back(c.get(read_item(item_of({}))));
        got.push_back(c.get(read_item(fragment(c.child, c.attr, nullptr))));
        for (const std::string& v : values)
            got.push_back(c.get(read_item(fragment(c.child, c.attr, &v))));
        EXPECT_EQ(got, c.expected) << c.child << " " << c.attr;
    }

    // Large values that are numbers stay within what their fields hold.
    const std::string huge = "1e300";
    // 1e300 is a valid double but too large for the integer fields, so each stops at its own
    // limit: 2^53 for the caption size, 2^32 - 1 for the theme colour and 2^31 - 1 for an index.
    // The slide time is a double and keeps the value whole.
    EXPECT_EQ(read_item(fragment("caption", "size", &huge)).caption_size, 9007199254740992LL);
    EXPECT_EQ(read_item(fragment("theme_style", "color", &huge)).theme_color, 4294967295LL);
    EXPECT_EQ(read_item(fragment("indices", "slide_time_idx", &huge)).slide_time_idx, 2147483647);
    EXPECT_EQ(read_item(fragment("slide_effect", "speed", &huge)).slide_time, 1e300);
    const std::string yes = "Yes", no = "No", fraction = "2.5";
    EXPECT_TRUE(read_item(fragment("music", "fadein", &yes)).music_fadein);
    EXPECT_FALSE(read_item(fragment("exit_effect", "sync", &no)).exit_sync);
    EXPECT_FALSE(read_item(fragment("slide_effect", "crop", &no)).crop);
    // A fraction is not cut down to pattern 2; it unchecks the pattern as malformed text does.
    EXPECT_EQ(read_item(fragment("caption", "pattern", &fraction)).caption_pattern_checked, false);

    // Texts are taken as they stand; an absent one is empty and names nothing.
    const SlideSettings empty = read_item(item_of({}));
    // No default is filled in for absent texts, unlike the caption size, which falls back to 54.
    EXPECT_EQ(empty.caption_position, "");
    EXPECT_EQ(empty.caption_entry, "");
    EXPECT_EQ(empty.entry_effect, "");
    EXPECT_EQ(empty.theme, "");
    EXPECT_EQ(empty.music_line, "");
}
