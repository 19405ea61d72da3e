// Scene nodes: bounds, width and height setters, hit tests and click dispatch, library clips.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tavik/anim/clock.h"
#include "tavik/host.h"
#include "tavik/library.h"
#include "tavik/scene/node.h"
#include "tavik/scene/stage.h"

namespace tavik {
namespace {

// Checks the scene tree that the player draws with: how position, scale and rotation add up to
// bounds, how setting a width or height turns into a scale, and which node or listener gets a
// click. Trees are built by hand from plain filled rectangles, whose bounds can be worked out on
// paper, or from the library's ready-made clips. Coordinates have y pointing down and the stage is
// 800x480. Click tests need a stage, which in turn needs a host and a clock, so they run on a host
// that does nothing.
NodePtr fill(std::string name, double w, double h, double x = 0, double y = 0) {
    auto n = Node::make(std::move(name), FillContent{{w, h}});
    n->x = x;
    n->y = y;
    return n;
}

// Compares with a tolerance because rotated bounds come out of sines and cosines and are rarely
// exact. All four values are checked even if one fails, and the text names the case.
void expect_rect(const Rect& r, const Rect& want, const std::string& what) {
    EXPECT_NEAR(r.x, want.x, 1e-9) << what;
    EXPECT_NEAR(r.y, want.y, 1e-9) << what;
    EXPECT_NEAR(r.w, want.w, 1e-9) << what;
    EXPECT_NEAR(r.h, want.h, 1e-9) << what;
}

// Each case hangs its nodes under a fresh root and returns the one to measure, so its stage bounds
// pass through every ancestor's transform.
TEST(NodeBounds, StageBoundsOfTypicalTrees) {
    struct Case {
        const char* what;
        std::function<NodePtr(NodePtr root)> build;  // returns the node to measure
        Rect stage;
    };
    const std::vector<Case> cases = {
        {"holder with an overflowing filled picture",
         [](NodePtr root) {
             auto h = make_clip("holder_object");
             // The clip already holds an 800x480 frame from 0 to 800. The picture runs from -80 to
             // 880 and covers it, so the union is the picture's own 960x480.
             h->add_child(fill("media", 960, 480, -80, 0));
             root->add_child(h);
             return h;
         },
         {-80, 0, 960, 480}},
        {"moved and scaled holder",
         [](NodePtr root) {
             auto h = make_clip("holder_object");
             h->add_child(fill("media", 960, 480, -80, 0));
             h->x = 10;
             h->y = 5;
             // Scale acts before the move: x = 10 + 0.5 * -80 = -30, and 960x480 shrinks to
             // 480x240.
             h->scale_x = h->scale_y = 0.5;
             root->add_child(h);
             return h;
         },
         {-30, 5, 480, 240}},
        {"rotated a quarter turn clockwise about its origin",
         [](NodePtr root) {
             auto n = fill("r", 100, 50, 200, 100);
             // With y down, a clockwise quarter turn sends (x, y) to (-y, x). The 100x50 box then
             // spans x from -50 to 0 and y from 0 to 100, and moving it by (200, 100) gives the
             // expected rectangle.
             n->rotation = 90;
             root->add_child(n);
             return n;
         },
         {150, 100, 50, 100}},
        {"scaled and rotated inside a scaled parent",
         [](NodePtr root) {
             auto p = Node::make("p");
             p->x = 100;
             p->scale_x = p->scale_y = 2;
             auto c = fill("c", 10, 20, 5, 0);
             c->rotation = 180;
             c->scale_x = 3;
             p->add_child(c);
             root->add_child(p);
             return c;
         },
         // In p: x from 5 - 30 to 5, y from -20 to 0; doubled and moved by 100.
         {50, -40, 60, 40}},
        {"hidden children count, empty ones do not",
         [](NodePtr root) {
             auto p = Node::make("p");
             auto hidden = fill("hidden", 10, 10, 50, 50);
             // It reaches from 50 to 60, so the bounds would stop at 10 if hidden nodes were left
             // out.
             hidden->visible = false;
             auto nothing = Node::make("nothing");
             // Far enough away that counting an empty node as a point would stretch the bounds to
             // 1000.
             nothing->x = 1000;
             p->add_child(fill("a", 10, 10));
             p->add_child(hidden);
             p->add_child(nothing);
             root->add_child(p);
             return p;
         },
         {0, 0, 60, 60}},
    };
    for (const auto& c : cases) {
        auto root = Node::make("root");
        NodePtr n = c.build(root);
        expect_rect(n->bounds_in_stage(), c.stage, c.what);
    }
}

// The setters must divide the wanted size by the unscaled content size. Dividing by the current
// width would break after a width of 0, from which the loop widens the bar again.
TEST(NodeBounds, WidthAndHeightSettersChangeTheScale) {
    // A one-unit bar is as wide as its scale; width 0 gives scale 0 and can be widened again.
    auto bar = make_clip("progress_object")->child_by_name("bar_done");
    ASSERT_TRUE(bar);
    EXPECT_DOUBLE_EQ(bar->width(), 0);
    EXPECT_DOUBLE_EQ(bar->height(), 24);
    for (double w : {250.0, 0.0, 12.5, 401.0}) {
        bar->set_width(w);
        EXPECT_DOUBLE_EQ(bar->width(), w);
        EXPECT_DOUBLE_EQ(bar->scale_x, w);
        // Setting the width leaves the vertical scale alone.
        EXPECT_DOUBLE_EQ(bar->height(), 24);
    }

    // A holder measures its overflowing content: 960 wide at scale 1.
    auto h = make_clip("holder_object");
    h->add_child(fill("media", 960, 480, -80, 0));
    // 480 / 960 gives 0.5 and, for the height, 120 / 480 gives 0.25. Measured by its 800-wide
    // frame alone, the holder would get 0.6 instead.
    h->set_width(480);
    h->set_height(120);
    EXPECT_DOUBLE_EQ(h->scale_x, 0.5);
    EXPECT_DOUBLE_EQ(h->scale_y, 0.25);
    EXPECT_DOUBLE_EQ(h->width(), 480);

    // The sign of a mirrored scale is kept; a half turn does not change the width rule.
    auto m = fill("m", 100, 40);
    m->scale_x = -1;
    m->rotation = 180;
    // 50 / 100 gives the size of the new scale and the old scale gives its sign, hence -0.5.
    // Losing the sign would flip a mirrored picture back.
    m->set_width(50);
    EXPECT_DOUBLE_EQ(m->scale_x, -0.5);
    EXPECT_NEAR(m->width(), 50, 1e-9);
}

// Fills in the host interface so that a stage can be built. Loads return null and drop their
// callbacks, so nothing ever arrives; these tests load nothing.
class NullHost : public Host {
  public:
    LoadPtr load_image(const std::string&, const ImageHint&, LoadCallbacks<ImagePtr>) override {
        return nullptr;
    }
    LoadPtr load_sound(const std::string&, LoadCallbacks<SoundPtr>) override { return nullptr; }
    LoadPtr load_text(const std::string&, LoadCallbacks<std::string>) override { return nullptr; }
    LoadPtr load_bytes(const std::string&, LoadCallbacks<std::vector<std::uint8_t>>) override {
        return nullptr;
    }
    std::shared_ptr<SoundChannel> play_sound(const SoundPtr&, double, int, double, double,
                                             int) override {
        return nullptr;
    }
    VideoStreamPtr open_video_stream() override { return nullptr; }
    TextLayout layout_text(const std::string&, const TextStyle&, double, bool) override {
        return {};
    }
    void log(const std::string&) override {}
};

class StageClicks : public ::testing::Test {
  protected:
    NullHost host;
    Clock clock;
    // Takes references to the host and the clock, so it must be declared after them: members are
    // built in this order and destroyed in reverse.
    Stage stage{host, clock};
    std::vector<std::string> log;

    NodePtr button(const std::string& name, double x, double y, double w, double h) {
        auto b = fill(name, w, h, x, y);
        // The name is captured by copy because the handler outlives this call; the log is reached
        // through the fixture.
        b->on_click = [this, name] { log.push_back(name); };
        return b;
    }
};

TEST_F(StageClicks, TopmostVisibleClickableNodeGetsTheClick) {
    auto panel = Node::make("panel");
    panel->x = 100;
    panel->add_child(button("lower", 0, 0, 100, 100));
    panel->add_child(button("upper", 50, 50, 100, 100));
    // Lies over the whole stage above the panel, so a search that stopped at the topmost node
    // under the point would find no button at all.
    auto cover = fill("cover", 800, 480);  // no handler: it does not take clicks
    stage.root()->add_child(panel);
    stage.root()->add_child(cover);

    // The cases share one tree and their changes stay in force, so order matters: "upper" is still
    // hidden when the last case hides the panel.
    struct Case {
        Point at;
        std::function<void()> change;
        const char* want;  // "" = no node
    };
    const std::vector<Case> cases = {
        {{160, 60}, [] {}, "upper"},  // overlap: the later child
        {{110, 10}, [] {}, "lower"},  // only the lower one
        {{99, 10}, [] {}, ""},        // left of the panel
        {{160, 60}, [&] { panel->children()[1]->visible = false; }, "lower"},
        {{160, 60}, [&] { panel->visible = false; }, ""},  // hidden ancestor
    };
    for (const auto& c : cases) {
        c.change();
        // Emptied after the change and before the click, so the entries belong to this click
        // alone.
        log.clear();
        stage.dispatch_click(c.at);
        EXPECT_EQ(log.empty() ? "" : log.front(), std::string(c.want)) << c.at.x << "," << c.at.y;
        // A click goes to one node and does not carry on to the button underneath.
        EXPECT_LE(log.size(), 1u);
    }
}

// The node's handler runs first, then the stage listeners in the order they were added. Removal
// takes effect during the dispatch: "second" was registered when the click began but is no longer
// called, while "third" is not skipped.
TEST_F(StageClicks, StageListenersFollowAndMayRemoveThemselvesOrOthers) {
    auto b = button("button", 0, 0, 10, 10);
    stage.root()->add_child(b);
    int second = 0;
    // The lambda reads both ids by reference, and only when a click comes. By then "first" has its
    // value and "second" has been assigned below.
    int first = stage.add_click_listener([&](Point) {
        log.push_back("first");
        stage.remove_click_listener(first);
        stage.remove_click_listener(second);
    });
    second = stage.add_click_listener([&](Point) { log.push_back("second"); });
    int third = stage.add_click_listener(
        [&](Point p) { log.push_back("third@" + std::to_string(int(p.x))); });

    stage.dispatch_click({5, 5});
    EXPECT_EQ(log, (std::vector<std::string>{"button", "first", "third@5"}));
    log.clear();
    stage.remove_click_listener(third);
    stage.remove_click_listener(12345);  // unknown: no-op
    // Misses the button and finds no listener left, so nothing at all may be logged.
    stage.dispatch_click({500, 5});
    EXPECT_TRUE(log.empty());
}

TEST(LibraryClips, NamedChildrenAndSizes) {
    auto holder = make_clip("holder_object");
    ASSERT_EQ(holder->child_count(), 1u);
    auto frame = holder->child_by_name("childclip");
    ASSERT_TRUE(frame);
    EXPECT_DOUBLE_EQ(holder->width(), 800);
    EXPECT_DOUBLE_EQ(holder->height(), 480);

    auto start = make_clip("start_object");
    start->x = 340;
    start->y = 176;
    // The position centres the clip: (800 - 120) / 2 = 340 and (480 - 128) / 2 = 176.
    expect_rect(start->bounds_in_parent(), {340, 176, 120, 128}, "start_object");

    auto caption = make_clip("caption_object");
    auto text = caption->child_by_name("caption_text");
    ASSERT_TRUE(text);
    EXPECT_TRUE(std::holds_alternative<TextContent>(text->content));

    for (const char* theme : {"Snow", "Flower", "Balloon", "Bubble", "Heart", "Santa", "Bell"}) {
        auto clip = make_clip(theme);
        auto* art = std::get_if<ArtContent>(&clip->content);
        ASSERT_TRUE(art) << theme;
        EXPECT_EQ(art->name, theme);
        EXPECT_GT(clip->width(), 0) << theme;
    }
    // An unknown name yields an empty node rather than null, so a caller can add it to the tree
    // without a check.
    auto unknown = make_clip("NoSuchThing");
    EXPECT_TRUE(std::holds_alternative<NoContent>(unknown->content));
    EXPECT_EQ(unknown->child_count(), 0u);
}

TEST(NodeChildren, ReparentingAndOrder) {
    auto a = Node::make("a"), b = Node::make("b");
    auto c1 = Node::make("c1"), c2 = Node::make("c2"), c3 = Node::make("c3");
    a->add_child(c1);
    a->add_child(c2);
    // Index 0 is the bottom, so the order is now c3, c1, c2.
    a->add_child_at(c3, 0);
    EXPECT_EQ(a->children().front(), c3);
    // Adding a child again moves it on top; adding it elsewhere takes it away from here.
    a->add_child(a->children().front());
    // The order is now c1, c2, c3. The count stays at 3 because adding a child again moves it
    // instead of listing it twice.
    EXPECT_EQ(a->top_child(), c3);
    EXPECT_EQ(a->child_count(), 3u);
    b->add_child(c3);
    EXPECT_EQ(c3->parent(), b.get());
    EXPECT_EQ(a->child_count(), 2u);
    EXPECT_EQ(a->remove_top_child(), c2);
    EXPECT_EQ(c2->parent(), nullptr);
    // c3 belongs to b by now, so a reports false and leaves it where it is.
    EXPECT_FALSE(a->remove_child(c3.get()));
    a->remove_all_children();
    EXPECT_EQ(c1->parent(), nullptr);
}

// In the red row m[0] is the factor and m[4] the amount added. Take R = 5: shift * scale doubles
// first and gives 20, scale * shift adds first and gives 30. Swapping the operands therefore
// changes the picture.
TEST(ColorMatrixOps, CompositionAppliesRightOperandFirst) {
    ColorMatrix scale;  // doubles red
    scale.m[0] = 2;
    ColorMatrix shift;  // adds 10 to red
    shift.m[4] = 10;
    EXPECT_DOUBLE_EQ((shift * scale).m[4], 10);  // 2R + 10
    EXPECT_DOUBLE_EQ((scale * shift).m[4], 20);  // 2(R + 10)
    EXPECT_TRUE((ColorMatrix::identity() * ColorMatrix::identity()).is_identity());
    EXPECT_FALSE(scale.is_identity());
}

}  // namespace
}  // namespace tavik
