// Transitions, slide zoom and tints: start and end values and the easing between them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "show_rig.h"
#include "xml_player_peer.h"

using rig::Rig;
using rig::Slide;
using tavik::NodePtr;
using tavik::XMLPlayer;

namespace {

// The holder's animated properties.
struct Pose {
    // One scale serves both axes, so expect_pose also proves that the transition never distorts
    // the picture.
    double x, y, scale, rotation, alpha;
};

void expect_pose(const tavik::Node& h, const Pose& p) {
    EXPECT_NEAR(h.x, p.x, 1e-6);
    EXPECT_NEAR(h.y, p.y, 1e-6);
    EXPECT_NEAR(h.scale_x, p.scale, 1e-9);
    EXPECT_NEAR(h.scale_y, p.scale, 1e-9);
    EXPECT_NEAR(h.rotation, p.rotation, 1e-6);
    EXPECT_NEAR(h.alpha, p.alpha, 1e-9);
}

// Circular ease-out is sqrt(1 - (1 - t)^2). At t = 0.5 that is sqrt(0.75), about 0.866, so most of
// the way is covered in the first half.
const double CIRC_HALF = std::sqrt(0.75);  // circular ease-out at half time

// make adds the tween under test to the player's holder. The three poses are the holder's at the
// start, after half the time and at the end.
struct TweenCase {
    const char* name;
    // Returns a null tween for a transition name that has none, so the caller must test it before
    // use.
    std::function<tavik::TweenPtr(tavik::XMLPlayerTestPeer&, const NodePtr&)> make;
    Pose start, half, end;
};

// A 1 s tween on a reset holder (800x480 at the origin), sampled at 0, 0.5 and 1 s.
TEST(Transitions, StartHalfwayAndEndOfEveryEntryAndExit) {
    const double c = CIRC_HALF;
    // Entries end at the rest pose and exits start from it. Flights and spins use the circular
    // curve: a fly-in from the left has 800 * (1 - 0.866), about 107 units, left at half time.
    // Fades and zooms are linear, hence their plain halves; at scale 0.5 the offset (200, 120)
    // keeps the centre at (400, 240).
    const TweenCase cases[] = {
        {"fly-in from TopRight",
         [](tavik::XMLPlayerTestPeer& p, const NodePtr&) {
             return p.add_entry_tween(0, 1, "fly-in", "TopRight");
         },
         {800, -480, 1, 0, 1},
         {800 * (1 - c), -480 * (1 - c), 1, 0, 1},
         {0, 0, 1, 0, 1}},
        {"fly-in from Left",
         [](tavik::XMLPlayerTestPeer& p, const NodePtr&) {
             return p.add_entry_tween(0, 1, "fly-in", "Left");
         },
         {-800, 0, 1, 0, 1},
         {-800 * (1 - c), 0, 1, 0, 1},
         {0, 0, 1, 0, 1}},
        {"fly-out to BottomLeft",
         [](tavik::XMLPlayerTestPeer& p, const NodePtr&) {
             return p.add_exit_tween(0, 1, "fly-out", "BottomLeft");
         },
         {0, 0, 1, 0, 1},
         {-800 * c, 480 * c, 1, 0, 1},
         {-800, 480, 1, 0, 1}},
        {"spin-in",
         [](tavik::XMLPlayerTestPeer& p, const NodePtr&) {
             return p.add_entry_tween(0, 1, "spin-in", "Left");
         },
         {800, 480, 0, -360, 1},
         {800 * (1 - c), 480 * (1 - c), c, -360 * (1 - c), 1},
         {0, 0, 1, 0, 1}},
        {"spin-out",
         [](tavik::XMLPlayerTestPeer& p, const NodePtr&) {
             return p.add_exit_tween(0, 1, "spin-out", "Left");
         },
         {0, 0, 1, 0, 1},
         {800 * c, 480 * c, 1 - c, -360 * c, 1},
         {800, 480, 0, -360, 1}},
        {"fade-in",
         [](tavik::XMLPlayerTestPeer& p, const NodePtr&) {
             return p.add_entry_tween(0, 1, "fade-in", "");
         },
         {0, 0, 1, 0, 0},
         {0, 0, 1, 0, 0.5},
         {0, 0, 1, 0, 1}},
        {"fade-out",
         [](tavik::XMLPlayerTestPeer& p, const NodePtr&) {
             return p.add_exit_tween(0, 1, "fade-out", "");
         },
         {0, 0, 1, 0, 1},
         {0, 0, 1, 0, 0.5},
         {0, 0, 1, 0, 0}},
        {"zoom-in entry",
         [](tavik::XMLPlayerTestPeer& p, const NodePtr&) {
             return p.add_entry_tween(0, 1, "zoom-in", "");
         },
         {400, 240, 0, 0, 1},
         {200, 120, 0.5, 0, 1},
         {0, 0, 1, 0, 1}},
        {"zoom-out exit",
         [](tavik::XMLPlayerTestPeer& p, const NodePtr&) {
             return p.add_exit_tween(0, 1, "zoom-out", "");
         },
         {0, 0, 1, 0, 1},
         {200, 120, 0.5, 0, 1},
         {400, 240, 0, 0, 1}},
        {"a name without a tween",
         [](tavik::XMLPlayerTestPeer& p, const NodePtr&) {
             return p.add_entry_tween(0, 1, "None", "Left");
         },
         {0, 0, 1, 0, 1},
         {0, 0, 1, 0, 1},
         {0, 0, 1, 0, 1}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Rig r;
        // This player is built directly and never played, so no timeline touches the holder and
        // the tween made below is the only thing that moves it.
        XMLPlayer p(nullptr, nullptr, nullptr, r.stage, rig::show({Slide::image("a.jpg")}), true);
        const auto& h = p.holder(0);
        // The tween starts at 1 s and not at 0, so a tween that measured from the clock's zero
        // would already be finished at the first sample.
        r.run_to(1);
        tavik::XMLPlayerTestPeer peer(p);
        auto t = tc.make(peer, h);
        // No frame has run yet: making the tween must put the holder in its start pose at once, or
        // the slide would flash at rest for a frame.
        expect_pose(*h, tc.start);
        r.run_to(1.5);
        expect_pose(*h, tc.half);
        // Matches the two cases whose names begin with "zoom". Only these are required to blur on
        // the way, while every case must end without blur.
        if (std::string(tc.name).rfind("zoom", 0) == 0) {
            EXPECT_GT(h->blur_x, 0);  // motion blur
        }
        r.run_to(2);
        expect_pose(*h, tc.end);
        EXPECT_EQ(h->blur_x, 0);
        if (t) {
            EXPECT_TRUE(t->finished());
        }
    }
}

TEST(Transitions, AFlyOutAfterTheSlideZoomMovesByTheDoubledWidth) {
    Rig r;
    XMLPlayer p(nullptr, nullptr, nullptr, r.stage, rig::show({Slide::image("a.jpg")}), true);
    const auto& h = p.holder(0);
    tavik::XMLPlayerTestPeer peer(p);
    // Duration 0 applies the zoom at once. Doubling about the stage centre puts x at 400 - 2 * 400
    // = -400 and y at 240 - 2 * 240 = -240.
    peer.GetTween_zoom(h, 0, "slide", "Center", 2, false);
    expect_pose(*h, {-400, -240, 2, 0, 1});  // the picture's centre stays at the stage's centre
    peer.add_exit_tween(0, 0, "fly-out", "Right");
    // The holder is now 1600 wide, so it moves from -400 to 1200. A move of 800 would stop at 400
    // and leave half the stage covered.
    expect_pose(*h, {1200, -240, 2, 0, 1});
}

struct ZoomCase {
    const char* name;
    // The picture's own size in pixels, before it is fitted inside the stage or made to fill it.
    int w, h;
    bool fit;
    const char* focus;
    double x, y;
    // Alignment of the picture on each axis: -1 for left, 0 for centre, 1 for right or bottom.
    int alignx = 0, aligny = 0;
};

// The slide zoom of the picture as the player fits it: factor 2, applied at once (display time 0).
TEST(SlideZoom, OffsetsBringTheNamedEdgeOfTheDoubledPictureToTheStageEdge) {
    // A fitted 480x480 picture spans x 160 to 640. Doubled, its right edge is at 1280, so bringing
    // it to 800 takes x = -480. Aligned right, the filled picture spans -160 to 800, or -320 to
    // 1600 doubled, and x is held at -800 so that its edge just meets the stage's.
    const ZoomCase cases[] = {
        {"fitted 800x400 at (0, 40), TopLeft: oy 80", 1600, 800, true, "TopLeft", 0, -80},
        {"fitted 480x480 at (160, 0), Right: ox 320", 1000, 1000, true, "Right", -480, -240},
        {"fitted 480x480, BottomLeft", 1000, 1000, true, "BottomLeft", -320, -480},
        {"fitted 800x400, Bottom: oy 80", 1600, 800, true, "Bottom", -400, -400},
        {"filled 960x480, Right: no offsets", 1600, 800, false, "Right", -960, -240},
        // The formula would leave the stage uncovered from x = 640 (y = 800): the holder is held
        // where the doubled picture's edge meets the stage's.
        {"filled 960x480 aligned right, Right", 1600, 800, false, "Right", -800, -240, 1, 0},
        {"filled 800x800 aligned bottom, Bottom", 1000, 1000, false, "Bottom", -400, -480, 0, 1},
        {"filled 960x480 aligned left, Right: covers as it is", 1600, 800, false, "Right", -960,
         -240, -1, 0},
        {"an unknown focus: no move but the cover", 1600, 800, true, "Nowhere", 0, -80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Slide s = Slide::image("p.jpg").effect("zoom-in", 0, c.focus);
        if (c.fit) s.fitted();
        s.align(c.alignx, c.aligny);
        Rig r;
        r.host.picture_size["p.jpg"] = {c.w, c.h};
        // Transitions named "None" leave the holder alone, so its position comes from the slide
        // zoom only.
        r.play(rig::show({s.entry("None", 1).exit("None", 1)}));
        // With display time 0 the exit also starts at 1.2 and lasts until 2.2. Sampling must come
        // before that end, which resets the zoom.
        r.run_to(1.25);  // t_fx = 1.2
        const auto& h = r.player->holder(0);
        EXPECT_NEAR(h->x, c.x, 1e-9);
        EXPECT_NEAR(h->y, c.y, 1e-9);
        EXPECT_DOUBLE_EQ(h->scale_x, 2);
        // A filled picture covers the whole stage when magnified.
        if (!c.fit) {
            const auto pic = h->top_child()->bounds_in_stage();
            EXPECT_LE(pic.x, 1e-9);
            EXPECT_LE(pic.y, 1e-9);
            EXPECT_GE(pic.right(), 800 - 1e-9);
            EXPECT_GE(pic.bottom(), 480 - 1e-9);
        }
    }
}

TEST(SlideZoom, RunsWithCircularEaseOutOverTheDisplayTime) {
    Rig r;
    r.play(rig::show({Slide::image("p.jpg").entry("None", 1).effect("zoom-in", 2, "Center")}));
    const auto& h = r.player->holder(0);
    // Entry ends at 0.2 + 1 = 1.2, and the pause before the effect adds 0.5.
    const double t_fx = 1.7;
    r.run_to(t_fx + 1);
    // Scale and position share one curve: at half time the scale is about 1.866 and x about -346,
    // which keeps the picture centred all the way.
    EXPECT_NEAR(h->scale_x, 1 + CIRC_HALF, 1e-9);
    EXPECT_NEAR(h->x, -400 * CIRC_HALF, 1e-6);
    // At 3.7, still before the exit starts at 4.2, so no exit tween has moved the holder yet.
    r.run_to(t_fx + 2);
    EXPECT_DOUBLE_EQ(h->scale_x, 2);
}

TEST(Tints, OneSecondLinearColourAdjustmentsThatTheExitEndResets) {
    struct Case {
        const char* tint;
        // Brightness, contrast and saturation once the tint has run its full second.
        tavik::ColorAdjust end;
    };
    const Case cases[] = {
        {"black-white", {0, 0, -100}},
        {"sepia", {0, 0, -80}},
        {"exposed", {36, 36, -100}},
        {"normal", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tint);
        Rig r;
        // Display time 0: the tint still runs its full second, during the 3 s exit.
        r.play(rig::show(
            {Slide::image("a.jpg").entry("None", 1).exit("None", 3).effect("None", 0).tint(
                c.tint)}));
        const auto& h = r.player->holder(0);
        const double t_fx = 1.2;
        r.run_to(t_fx + 0.5);
        // The three adjustments are what is interpolated, and the matrix is built from them each
        // time. So the half-way matrix is computed from halved adjustments, not by averaging two
        // matrices.
        tavik::ColorAdjust half{c.end.brightness / 2, c.end.contrast / 2, c.end.saturation / 2};
        for (int i = 0; i < 20; ++i) EXPECT_NEAR(h->color.m[i], half.to_matrix().m[i], 1e-9) << i;
        r.run_to(t_fx + 1);
        for (int i = 0; i < 20; ++i) EXPECT_NEAR(h->color.m[i], c.end.to_matrix().m[i], 1e-9) << i;
        // t_out equals t_fx here, so the 3 s exit ends at 1.2 + 3 = 4.2.
        r.run_to(t_fx + 3);
        EXPECT_TRUE(h->color.is_identity());  // reset at the exit end
    }
}

}  // namespace

// The exit tween ends in the exit end's frame (or the next, at 30 fps): the reset must still win.
// Alpha and rotation are kept as the exit left them.
TEST(Transitions, TheExitEndResetsTheHolderAfterItsExitTween) {
    // Only the two properties that the exit end leaves alone need expected values; position, scale
    // and colour must be back at rest for every exit.
    struct Case {
        const char* exit;
        double rotation, alpha;
    };
    const Case cases[] = {
        {"fly-out", 0, 1}, {"spin-out", -360, 1}, {"fade-out", 0, 0}, {"zoom-out", 0, 1}};
    // At 30 fps a frame lasts 33 ms, so tween and timeline ends fall together differently than at
    // 1000 fps. The order of reset and last tween update must hold for both.
    for (int fps : {30, 1000}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.exit << " at " << fps << " fps");
            Rig r(fps);
            // Display time 0 and a 1 s exit: the 1 s tint ends together with the exit.
            r.play(
                rig::show({Slide::image("a.jpg").exit(c.exit, 1).effect("zoom-in", 0).tint("sepia"),
                           Slide::image("b.jpg").unsynced()}));
            r.run_to(3);  // slide 0's exit ended at 2.2; slide 1 is loading or entering
            ASSERT_TRUE(r.host.has("ExitEnded :0"));
            const auto& h = r.player->holder(0);
            // Without the reset a later update of the zoom or exit tween would leave the scale at
            // 2 or 0, or the holder off the stage.
            expect_pose(*h, {0, 0, 1, c.rotation, c.alpha});
            EXPECT_TRUE(h->color.is_identity());
            EXPECT_EQ(h->blur_x, 0);
            EXPECT_EQ(h->child_count(), 1u);
        }
    }
}
