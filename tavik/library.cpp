#include "tavik/library.h"

#include <array>
#include <string>

namespace tavik {

namespace {

struct ArtEntry {
    std::string_view name;
    Size size;
};

// Every art the library clips draw, with the size it is drawn at in stage units.
constexpr std::array<ArtEntry, 10> ART = {{
    {"progress_track", {400, 24}},
    {"progress_bar", {1, 24}},
    {"start_object", {120, 128}},
    {"Snow", {24, 24}},
    {"Flower", {32, 32}},
    {"Balloon", {36, 48}},
    {"Bubble", {32, 32}},
    {"Heart", {32, 30}},
    {"Santa", {64, 64}},
    {"Bell", {36, 40}},
}};

constexpr std::array<std::string_view, 7> THEME_PICTURES = {"Snow",  "Flower", "Balloon", "Bubble",
                                                            "Heart", "Santa",  "Bell"};

ArtContent art(std::string_view name) {
    return ArtContent{std::string(name), art_size(name)};
}

}  // namespace

Size art_size(std::string_view name) {
    for (const auto& a : ART)
        if (a.name == name) return a.size;
    return {};
}

NodePtr make_clip(std::string_view class_name) {
    auto clip = Node::make(std::string(class_name));
    if (class_name == "holder_object") {
        clip->add_child(Node::make("childclip", FrameContent{{800, 480}}));
    } else if (class_name == "progress_object") {
        clip->content = art("progress_track");
        // The bar's art is one unit wide, so its width is its horizontal scale; it starts empty.
        auto bar = Node::make("bar_done", art("progress_bar"));
        bar->scale_x = 0;
        clip->add_child(bar);
    } else if (class_name == "start_object") {
        clip->content = art("start_object");
    } else if (class_name == "caption_object") {
        // A field across the stage's middle column, wrapped at 760 units.
        TextContent text;
        text.box_width = 760;
        auto field = Node::make("caption_text", std::move(text));
        field->x = 20;
        clip->add_child(field);
    } else {
        for (auto name : THEME_PICTURES)
            if (class_name == name) clip->content = art(name);
    }
    return clip;
}

}  // namespace tavik
