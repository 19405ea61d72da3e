// Theme particles: spawning counts per step, start places and steps, the swing, wrapping that
// ends spawning, fading and instant hiding, and the two slots driven by the player.
#include <gtest/gtest.h>

#include <cmath>

#include "fake_host.h"
#include "show_rig.h"
#include "tavik/player_helper.h"
#include "tavik/scene/stage.h"
#include "tavik/snow_flakes.h"
#include "tavik/themes.h"

namespace {

using tavik::SnowFlakes;

struct World {
    tavik::Clock clock{30};
    fake::Host host{clock};
    tavik::Stage stage{host, clock};
};

TEST(SnowFlakes, CountsAfterEachSpawningStep) {
    struct Case {
        const char* theme;
        double density;
        // (frames run, objects made by then); frame 0 is the first frame after init_flakes
        std::vector<std::pair<int, int>> counts;
    };
    const Case cases[] = {
        {"snowfall", 9, {{1, 9}, {5, 9}, {6, 18}, {10, 18}, {11, 27}}},
        {"santa", 1, {{1, 1}, {16, 1}, {31, 1}, {46, 2}, {91, 3}}},       // a third per step
        {"flowers", 9, {{1, 5}, {16, 9}, {31, 14}, {46, 18}}},            // 4.5 per step
        {"flowers", 4.5, {{1, 3}, {16, 5}, {31, 7}, {46, 9}, {61, 12}}},  // a fractional density
        {"bells", 3, {{1, 1}, {16, 2}, {31, 3}}},                         // exactly 1 per step
        // Out-of-range densities from a hand-edited document: the densest option, or none.
        {"snowfall", 2147483647, {{1, 9}, {6, 18}}},
        {"snowfall", HUGE_VAL, {{1, 9}, {6, 18}}},
        {"snowfall", -5, {{1, 0}, {6, 0}}},
        {"snowfall", NAN, {{1, 0}, {6, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        World w;
        SnowFlakes f(w.stage, c.theme, 1, 1, c.density, 0xFFFFFF);
        f.init_flakes();
        EXPECT_EQ(f.count(), 0);
        int ran = 0;
        for (auto [frames, expected] : c.counts) {
            w.clock.run_frames(frames - ran);
            ran = frames;
            EXPECT_EQ(f.count(), expected) << "after " << frames << " frames";
        }
        EXPECT_FALSE(f.has_wrapped());
        // Every object is a named container on the stage holding the theme's picture.
        for (int i = 0; i < f.count(); ++i)
            EXPECT_EQ(w.stage.root()->child_by_name("fs" + std::to_string(i)), f.object(i));
    }
}

TEST(SnowFlakes, ThemeTableTintsAndStartPlaces) {
    struct Case {
        const char* theme;
        double tint;
        bool rising;
        bool transparent;
    };
    const Case cases[] = {{"snowfall", 0.8, false, true},
                          {"balloons", 0.8, true, true},
                          {"bubbles", 0.8, true, false},
                          {"santa", 0.1, false, true},
                          {"bells", 0.5, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        World w;
        SnowFlakes f(w.stage, c.theme, 5, 5, 9, 0xFF8000);
        f.init_flakes();
        w.clock.run_frames(1);
        ASSERT_GT(f.count(), 0);
        const auto& cm = f.object(0)->color.m;
        EXPECT_NEAR(cm[0], 1 - c.tint, 1e-12);   // red kept at 1 - m
        EXPECT_NEAR(cm[4], 255 * c.tint, 1e-9);  // plus the colour's red times m
        EXPECT_NEAR(cm[9], 128 * c.tint, 1e-9);
        EXPECT_NEAR(cm[14], 0, 1e-12);
        for (int i = 0; i < f.count(); ++i) {
            const auto& o = *f.object(i);
            const double h = o.child_by_name("spin")->children()[0]->height();
            EXPECT_EQ(o.y, c.rising ? 480 : -h);
            EXPECT_EQ(o.x, std::ceil(o.x));
            EXPECT_GE(o.x, 0);
            EXPECT_LE(o.x, 800);
            EXPECT_LE(o.scale_x, 1);
            EXPECT_GE(o.scale_x, 0.5);
            if (!c.transparent) {
                EXPECT_EQ(o.alpha, 1);
            }
            EXPECT_GE(o.alpha, 0.5);
            // Vertical steps: rising themes go up by 1 to 1 + vs per frame, the others down.
            const double ys = f.vertical_step(i);
            EXPECT_GE(std::abs(ys), 1);
            EXPECT_LE(std::abs(ys), 6);
            EXPECT_EQ(ys < 0, c.rising);
        }
        const double y0 = f.object(0)->y;
        w.clock.run_frames(1);
        EXPECT_DOUBLE_EQ(f.object(0)->y, y0 + f.vertical_step(0));
    }
}

TEST(SnowFlakes, BalloonsSwingReversingEveryTwentyFrames) {
    World w;
    SnowFlakes f(w.stage, "balloons", 3, 1, 2, 0xFFFFFF);
    f.init_flakes();
    w.clock.run_frames(1);
    ASSERT_EQ(f.count(), 1);
    const double s = f.rotation_step(0);
    ASSERT_GE(s, 1);
    // Ten steps one way, then between +10 and -10 steps, turning at frames 10, 30, 50...
    const std::pair<int, double> expected[] = {{10, 10}, {20, 0},  {30, -10},
                                               {40, 0},  {50, 10}, {70, -10}};
    int ran = 0;
    for (auto [frame, steps] : expected) {
        w.clock.run_frames(frame - ran);
        ran = frame;
        EXPECT_NEAR(f.rotation_of(0), steps * s, 1e-6) << "frame " << frame;
    }
}

TEST(SnowFlakes, SpawningEndsAtTheFirstVerticalWrap) {
    World w;
    SnowFlakes f(w.stage, "snowfall", 1, 9, 1, 0xFFFFFF);
    f.init_flakes();
    while (!f.has_wrapped() && w.clock.frame() < 2000) w.clock.run_frames(1);
    ASSERT_TRUE(f.has_wrapped());
    const int made = f.count();
    EXPECT_GT(made, 10);  // at least 48 frames of falling: ten showers had run
    // The wrapped object is back just above the stage (minus its 24-unit picture, scaled);
    // nothing new is made from now on, and the others keep recycling.
    int wrapped = 0;
    for (int i = 0; i < made; ++i) wrapped += f.object(i)->y == -24 * f.object(i)->scale_y;
    EXPECT_EQ(wrapped, 1);
    w.clock.run_frames(500);
    EXPECT_EQ(f.count(), made);
    for (int i = 0; i < made; ++i) {
        EXPECT_LE(f.object(i)->y, 480);
        EXPECT_LE(f.object(i)->x, 800);
    }
}

TEST(SnowFlakes, FadeTakesTenFramesAndInstantHidingOne) {
    for (bool instant : {false, true}) {
        SCOPED_TRACE(instant ? "instant" : "fade");
        World w;
        SnowFlakes f(w.stage, "bubbles", 1, 1, 4, 0xFFFFFF);  // opaque objects: alpha 1
        f.init_flakes();
        w.clock.run_frames(20);
        ASSERT_EQ(f.count(), 4);
        f.hide_flakes(instant);
        const double y0 = f.object(0)->y;
        const int frames = instant ? 1 : 11;
        for (int k = 1; k <= frames; ++k) {
            w.clock.run_frames(1);
            for (int i = 0; i < f.count(); ++i) {
                const auto& o = *f.object(i);
                const bool gone = k == frames;
                EXPECT_EQ(o.visible, !gone) << "frame " << k;
                if (!instant && k <= 10) {
                    EXPECT_NEAR(o.alpha, 1 - 0.1 * k, 1e-9) << k;
                }
            }
        }
        // Fading objects keep moving; instantly hidden ones stop where they were.
        if (instant)
            EXPECT_EQ(f.object(0)->y, y0);
        else
            EXPECT_NE(f.object(0)->y, y0);
        EXPECT_FALSE(f.active());
        EXPECT_EQ(w.clock.frame_handler_count(), 0u);
        w.clock.run_frames(30);
        EXPECT_EQ(f.count(), 4);  // no spawning after a hide
    }
}

// Theme values as a hand-edited document may hold them: colours beyond 32 bits are read as the
// largest, densities beyond the densest option as the densest (not billions of objects).
TEST(Themes, HostileColoursAndDensitiesFromTheDocument) {
    struct Case {
        const char* color;
        const char* density;
        double red;  // the tint's red term: the colour's red channel times 0.8
        int count;   // objects after the first frame
    };
    const Case cases[] = {
        {"16711680", "9", 255 * 0.8, 9},
        {"1e308", "2147483647", 255 * 0.8, 9},
        {"-1e308", "1e308", 0, 9},
        {"abc", "-5", 255 * 0.8, 0},  // colour not a number: white
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.color) + " / " + c.density);
        World w;
        tavik::PlayerHelper helper(&w.host);
        const auto doc = vimbrel::Document::parse(
            std::string("<vimbrel><item id=\"0\" type=\"image\"><theme_style color=\"") + c.color +
            "\" vspeed=\"5\" wspeed=\"3\" density=\"" + c.density +
            "\">snowfall</theme_style></item></vimbrel>");
        tavik::Themes themes(w.stage, helper, doc);
        themes.add_theme(0);
        ASSERT_NE(themes.flakes(0), nullptr);
        w.clock.run_frames(1);
        EXPECT_EQ(themes.flakes(0)->count(), c.count);
        if (c.count > 0) {
            EXPECT_NEAR(themes.flakes(0)->object(0)->color.m[4], c.red, 1e-9);
        }
    }
}

TEST(Themes, OneInstancePerSlideInTwoSlotsHiddenAtExitEndAndAtClose) {
    rig::Rig r(30);
    auto a = rig::Slide::image("file:///a.jpg").theme("snowfall");
    auto none = rig::Slide::image("file:///b.jpg").theme("None");
    auto c = rig::Slide::image("file:///c.jpg").exit("fly-out", 9).theme("santa");
    auto d = rig::Slide::image("file:///d.jpg").theme("hearts");
    r.play(rig::show({a, none, c, d}));
    r.run_to(1);
    auto* first = r.player->themes().flakes(0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(r.host.has("add_theme slide::0"));
    EXPECT_GT(first->count(), 0);

    // Slide 1 has no theme: nothing in slot 1; slide 0's theme fades once its exit has ended.
    while (!r.step_time("ExitEnded", 0)) r.clock.run_frames(1);
    EXPECT_TRUE(r.host.has("add_theme slide::1"));
    EXPECT_EQ(r.player->themes().flakes(1), nullptr);
    EXPECT_TRUE(first->fading());
    EXPECT_FALSE(first->hiding_at_once());

    // During slide 2's long synced exit slide 3 enters: both slots run; closing hides every
    // object of both at the next frame.
    while (!r.step_time("entry_callbacks", 3)) r.clock.run_frames(1);
    r.clock.run_frames(30);
    auto* s2 = r.player->themes().flakes(0);
    auto* s3 = r.player->themes().flakes(1);
    ASSERT_TRUE(s2 && s3);
    EXPECT_EQ(s2->settings().theme, "santa");
    EXPECT_FALSE(s2->fading());
    r.player->ClosePreview();
    r.clock.run_frames(1);
    for (auto* f : {s2, s3}) {
        EXPECT_TRUE(f->hiding_at_once());
        for (int i = 0; i < f->count(); ++i) EXPECT_FALSE(f->object(i)->visible);
    }
}

}  // namespace
