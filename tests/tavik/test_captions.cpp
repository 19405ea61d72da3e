// Captions: block splitting, slot timing and per-block effects of the three entries, pattern
// fill, and vertical placement with its stepping corrections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "fake_host.h"
#include "show_rig.h"
#include "tavik/captions.h"
#include "tavik/player_helper.h"
#include "tavik/scene/stage.h"

namespace {

using tavik::TextAnim;
using tavik::TextContent;

constexpr const char* CAPTION = "Hello big moon";  // words of 5, 3 and 4 letters

rig::Slide caption_slide(std::string entry, int pattern = -1) {
    auto s = rig::Slide::image("file:///pics/a.jpg").effect("zoom-in", 10);
    auto& v = s.settings;
    v.caption_text = CAPTION;
    v.caption_entry = std::move(entry);
    v.caption_color = 0xFF0000;
    v.caption_size = 36;
    v.caption_pattern_checked = pattern >= 0;
    v.caption_pattern = pattern < 0 ? 0 : pattern;
    return s;
}

const TextContent& text_of(const TextAnim::Block& b) {
    return std::get<TextContent>(b.node->content);
}

struct EntryCase {
    const char* entry;
    const char* log;
    std::vector<std::string> pieces;  // block texts in order
    std::vector<double> starts;       // start of each block after t_cap; empty: random order
    double spacing, duration;
    double anchor_x;  // where the block's origin lies across its ink: 0, .5, 1
};

void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << c.entry;
}

class CaptionEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(CaptionEntries, SplitsOrdersAndAnimatesBlocks) {
    const EntryCase& c = GetParam();
    rig::Rig r;
    r.play(rig::show({caption_slide(c.entry)}));
    while (!r.step_time("ShowCaption", 0) && r.clock.now() < 5) r.clock.run_frames(1);
    const auto t_cap = r.step_time("ShowCaption", 0);
    ASSERT_TRUE(t_cap);
    EXPECT_TRUE(r.host.has("ShowCaption slide::0"));
    EXPECT_TRUE(r.host.has("color:16711680"));
    EXPECT_EQ(r.host.time_of(c.log), t_cap);

    TextAnim* anim = r.player->captions().caption_anim();
    ASSERT_NE(anim, nullptr);
    auto& blocks = anim->blocks();
    ASSERT_EQ(blocks.size(), c.pieces.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].text, c.pieces[i]);
        // The anchor sits on the box of the block's visible glyphs, vertically in its middle.
        const auto& ink = text_of(blocks[i]).ink;
        EXPECT_NEAR(ink.x, -c.anchor_x * ink.w, 1e-9) << i;
        EXPECT_NEAR(ink.y, -ink.h / 2, 1e-9) << i;
    }

    // Step frame by frame: a block's start is the frame it becomes visible, and then it shows
    // the effect's first state.
    std::vector<double> start(blocks.size(), -1);
    const double end = *t_cap + (blocks.size() - 1) * c.spacing + c.duration;
    for (bool first = true; r.clock.now() < end + 0.01; first = false) {
        if (!first) r.clock.run_frames(1);
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const auto& n = *blocks[i].node;
            if (start[i] >= 0 || !n.visible) continue;
            start[i] = r.clock.now() - *t_cap;
            if (std::string(c.entry) == "roll-in") {
                EXPECT_NEAR(n.rotation, -180, 1e-9);
                EXPECT_NEAR(n.alpha, 0, 1e-9);
            } else if (std::string(c.entry) == "fall-in") {
                EXPECT_NEAR(n.y, blocks[i].rest.y - 80, 1e-9);
                EXPECT_GE(n.rotation, -1e-9);
                EXPECT_LT(n.rotation, 90);
                EXPECT_NEAR(n.alpha, 0, 1e-9);
            } else {
                EXPECT_NEAR(n.scale_x, 3, 1e-9);
                EXPECT_NEAR(n.scale_y, 3, 1e-9);
                EXPECT_NEAR(n.rotation_y, -90, 1e-9);
            }
        }
        // The caption is complete only once the last block's effect has run its course.
        if (r.clock.now() < end - 0.05) {
            bool all_rest = std::all_of(blocks.begin(), blocks.end(), [](const auto& b) {
                return b.node->visible && b.node->rotation == 0 && b.node->scale_x == 1 &&
                       b.node->rotation_y == 0 && b.node->alpha == 1;
            });
            EXPECT_FALSE(all_rest) << "at " << r.clock.now();
        }
    }
    if (c.starts.empty()) {
        // Random order: every slot used once.
        std::vector<double> sorted = start;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t k = 0; k < sorted.size(); ++k) EXPECT_NEAR(sorted[k], k * c.spacing, 1e-6);
        EXPECT_NE(sorted, start) << "the roll-in order should not be first to last";
    } else {
        for (std::size_t i = 0; i < start.size(); ++i)
            EXPECT_NEAR(start[i], c.starts[i], 1e-6) << i;
    }
    for (const auto& b : blocks) {
        EXPECT_TRUE(b.node->visible);
        EXPECT_NEAR(b.node->rotation, 0, 1e-9);
        EXPECT_NEAR(b.node->rotation_y, 0, 1e-9);
        EXPECT_NEAR(b.node->scale_x, 1, 1e-9);
        EXPECT_NEAR(b.node->alpha, 1, 1e-9);
        EXPECT_NEAR(b.node->x, b.rest.x, 1e-9);
        EXPECT_NEAR(b.node->y, b.rest.y, 1e-9);
    }
}

std::vector<std::string> letters() {
    std::vector<std::string> out;
    for (char ch : std::string(CAPTION))
        if (ch != ' ') out.push_back(std::string(1, ch));
    return out;
}

std::vector<double> last_to_first(std::size_t n, double spacing) {
    std::vector<double> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<double>(n - 1 - i) * spacing);
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, CaptionEntries,
    ::testing::Values(
        EntryCase{"roll-in", "text_RollIn", letters(), {}, 0.05, 1, 0},
        EntryCase{"fall-in", "text_FallIn", letters(), last_to_first(12, 0.2), 0.2, 2, 0.5},
        EntryCase{"3d-words", "text_3DWords", {"Hello", "big", "moon"}, {0.4, 0.2, 0}, 0.2, 1, 1}),
    [](const auto& info) {
        std::string n = info.param.log;
        return n.substr(5);
    });

TEST(CaptionPattern, FillsEveryBlockAlsoAfterASplitIntoWords) {
    struct Case {
        const char* entry;
        const char* pattern;  // the attribute as stored
        const char* art;      // expected art; "" = the text colour
    };
    for (const Case& c : {Case{"fall-in", "15", "WooddenFloor"}, Case{"3d-words", "0", "BlueGold"},
                          Case{"3d-words", "17", "PinkHearts"}, Case{"roll-in", "-1", ""},
                          Case{"roll-in", "18", ""},        // past the table: no pattern
                          Case{"fall-in", "", "BlueGold"},  // empty reads as 0
                          Case{"3d-words", "gold", ""}, Case{"roll-in", "2.5", ""}}) {
        SCOPED_TRACE(std::string(c.entry) + " '" + c.pattern + "'");
        auto children = vimbrel::build_item_children(caption_slide(c.entry).settings);
        for (auto& e : children)
            if (e.name == "caption") e.set_attr("pattern", c.pattern);
        auto doc = std::make_shared<vimbrel::Document>();
        doc->store_slide(0, std::move(children));
        rig::Rig r;
        r.play(doc);
        r.run_to(2);
        TextAnim* anim = r.player->captions().caption_anim();
        ASSERT_NE(anim, nullptr);
        ASSERT_FALSE(anim->blocks().empty());
        for (const auto& b : anim->blocks()) {
            const auto& tc = text_of(b);
            EXPECT_EQ(tc.pattern, c.art);
            EXPECT_EQ(tc.rgb, 0xFF0000u);
            if (*c.art) {
                EXPECT_EQ(tc.pattern_rect, tc.ink);  // stretched to the glyphs' box
            }
        }
    }
    // Past the table there is no pattern.
    EXPECT_EQ(tavik::caption_pattern_name(18), nullptr);
    EXPECT_STREQ(tavik::caption_pattern_name(15), "WooddenFloor");
}

// A host whose text field box is `h` high and starts `offset` below the field's origin.
class BoxHost : public fake::Host {
  public:
    using fake::Host::Host;
    double h = 40, offset = 0;
    tavik::TextLayout layout_text(const std::string& utf8, const tavik::TextStyle& style,
                                  double box_width, bool centre) override {
        auto out = fake::Host::layout_text(utf8, style, box_width, centre);
        out.box = {0, offset, box_width, h};
        return out;
    }
};

TEST(CaptionPlacement, PositionsWithTheirSteppingCorrections) {
    struct Case {
        const char* position;
        double h, offset;
        double y;
    };
    const Case cases[] = {
        {"top", 40, 0, 20},
        {"top", 40, -50, 60},      // box starts 50 above: two steps down until clear of y = -1
        {"bottom", 40, 0, 420},    // 480 - 40 - 20
        {"bottom", 40, 50, 380},   // box reaches 50 lower: two steps up
        {"center", 40, 0, 220},    // (480 - 40) / 2
        {"center", 600, 0, -120},  // -60, then three steps up until the box ends above 481
        {"middle", 40, 0, 200},    // unknown position: stays at 200
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.position) + " h=" + std::to_string(c.h));
        tavik::Clock clock(100);
        BoxHost host(clock);
        host.h = c.h;
        host.offset = c.offset;
        tavik::Stage stage(host, clock);
        tavik::PlayerHelper helper(&host);
        auto s = caption_slide("roll-in");
        s.settings.caption_position = c.position;
        auto doc = rig::show({s});
        tavik::Captions captions(stage, helper, *doc);
        captions.ShowCaption(0);
        ASSERT_TRUE(captions.caption_cp());
        EXPECT_DOUBLE_EQ(captions.caption_cp()->y, c.y);
        EXPECT_TRUE(captions.caption_cp()->visible);
        EXPECT_TRUE(captions.caption_ischild());

        captions.HideCaption();
        EXPECT_FALSE(captions.caption_ischild());
        EXPECT_EQ(captions.caption_cp()->parent(), nullptr);
        EXPECT_FALSE(captions.caption_cp()->visible);
        EXPECT_EQ(stage.focus_resets(), 1);
        captions.HideCaption();  // nothing on the stage: only hides again
        EXPECT_EQ(stage.focus_resets(), 1);
    }
}

// Colour and size as a hand-edited document may hold them: anything past what a long long
// holds is read as the nearest value it does hold, never converted unchecked.
TEST(CaptionReading, HostileNumbersGiveDefinedColoursAndSizes) {
    struct Case {
        const char* color;
        const char* size;
        const char* log;
        double text_size;
    };
    const Case cases[] = {
        {"16711680", "36", "color:16711680", 36},
        {"abc", "", "color:0", 54},  // not numbers: the defaults
        {"NaN", "inf", "color:0", 54},
        {"1e308", "1e308", "color:9007199254740992", 9007199254740992.0},
        {"-1e308", "-1e308", "color:-9007199254740992", -9007199254740992.0},
        {"99999999999999999999999", "16.7", "color:9007199254740992", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.color) + " / " + c.size);
        tavik::Clock clock(100);
        fake::Host host(clock);
        tavik::Stage stage(host, clock);
        tavik::PlayerHelper helper(&host);
        const auto doc = std::make_shared<const vimbrel::Document>(vimbrel::Document::parse(
            std::string("<vimbrel><item id=\"0\" type=\"image\"><caption color=\"") + c.color +
            "\" size=\"" + c.size + "\" entry=\"fall-in\">Hi</caption></item></vimbrel>"));
        tavik::Captions captions(stage, helper, *doc);
        captions.ShowCaption(0);
        EXPECT_TRUE(host.has(c.log));
        ASSERT_TRUE(captions.caption_cp());
        const auto field = captions.caption_cp()->child_by_name("caption_text");
        ASSERT_TRUE(field);
        EXPECT_DOUBLE_EQ(std::get<TextContent>(field->content).size, c.text_size);
    }
}

TEST(CaptionLifetime, ShownAtCaptionTimeAndGoneAtExitStart) {
    rig::Rig r;
    auto s = caption_slide("other");  // no animation: shown whole at once
    s.settings.caption_text = "a b";
    r.play(rig::show({s}));
    r.run_to(20);
    const auto t_cap = r.step_time("ShowCaption", 0), t_out = r.step_time("HideCaption", 0);
    ASSERT_TRUE(t_cap && t_out);
    EXPECT_EQ(r.host.time_of("HideCaption"), t_out);
    const auto& cp = r.player->captions().caption_cp();
    ASSERT_TRUE(cp);
    EXPECT_EQ(cp->parent(), nullptr);
    const auto& blocks = r.player->captions().caption_anim()->blocks();
    ASSERT_EQ(blocks.size(), 2u);
    for (const auto& b : blocks) EXPECT_TRUE(b.node->visible);
    // Hidden at t_out, then twice more while the show closes.
    EXPECT_EQ(r.host.count("HideCaption"), 3);
}

}  // namespace
