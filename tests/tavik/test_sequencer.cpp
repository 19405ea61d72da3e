// The sequencer: timeline times, the rule that starts the next slide, closing and its input, and
// what happens to a slide whose media cannot be loaded.
#include <gtest/gtest.h>

#include <functional>

#include "show_rig.h"

using rig::Rig;
using rig::Slide;
using tavik::Key;
using tavik::VideoStatus;

namespace {

// Allowed lateness of a step: one tick of 0.001 s. EXPECT_AT accepts times from the expected one
// up to a frame later and allows 1e-9 for rounding.
constexpr double FRAME = 1.0 / 1000;  // the rig's clock

// A step runs on the first frame at or after its time.
#define EXPECT_AT(actual, expected)                                             \
    do {                                                                        \
        auto a_ = (actual);                                                     \
        ASSERT_TRUE(a_.has_value()) << "never ran; expected at " << (expected); \
        EXPECT_GE(*a_, (expected)-1e-9);                                        \
        EXPECT_LT(*a_, (expected) + FRAME + 1e-9);                              \
    } while (0)

// One slide and the times of its later steps, all counted from the start of its timeline rather
// than from the start of the show.
struct TimesCase {
    const char* name;
    Slide slide;
    // An image adds up as 0.2 + entry = t_cap, + 0.5 pause = t_fx, + display + 0.5 pause = t_out,
    // + exit = t_end. For the first case that is 1.2, 1.7, 4.2 and 7.2.
    double t_cap, t_fx, t_out, t_end;
};

TEST(Timeline, StepTimesOfImageAndVideoSlides) {
    // A video's display time comes from its length less entry and exit, never below 0: 10 - 3 - 1
    // = 6, while 3 - 3 - 1 gives 0. The effect's own 20 s is ignored, and t_end is 0.2 plus the
    // length when the display time is positive: 10.2.
    const TimesCase cases[] = {
        {"image",
         Slide::image("a.jpg").entry("fade-in", 1).exit("fade-out", 3).effect("zoom-in", 2), 1.2,
         1.7, 4.2, 7.2},
        {"image, display time 0: no pauses",
         Slide::image("a.jpg").entry("fade-in", 3).exit("fade-out", 1).effect("zoom-in", 0), 3.2,
         3.2, 3.2, 4.2},
        {"video 10 s: display 6 s, no pauses",
         Slide::video("v.mp4", 10).entry("fade-in", 3).exit("fade-out", 1).effect("zoom-in", 20),
         3.2, 3.2, 9.2, 10.2},
        {"video 3 s: display 0", Slide::video("v.mp4", 3).entry("fade-in", 3).exit("fade-out", 1),
         3.2, 3.2, 3.2, 4.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.play(rig::show({c.slide}));
        // Past the longest case, which ends 10.2 s after its start, so the closing of the show is
        // covered too.
        r.run_to(20);
        // The start is read from the log and not taken as 0, so the checks below measure only the
        // offsets inside the timeline.
        auto start = r.host.time_of("startEntryAnimation slide::0");
        ASSERT_TRUE(start);
        // The entry tween is added 0.1 s before the entry callbacks, so the holder already has its
        // start pose when the media appears at 0.2.
        EXPECT_AT(r.step_time("add_entry_tween", 0), *start + 0.1);
        EXPECT_AT(r.step_time("entry_callbacks", 0), *start + 0.2);
        EXPECT_AT(r.step_time("ShowCaption", 0), *start + c.t_cap);
        EXPECT_AT(r.step_time("add_slide_tween", 0), *start + c.t_fx);
        EXPECT_AT(r.step_time("add_exit_tween", 0), *start + c.t_out);
        EXPECT_AT(r.host.time_of("ExitEnded :0"), *start + c.t_end);
        // Equal times run in table order; the last slide never starts a successor.
        EXPECT_EQ(r.step_names(0),
                  (std::vector<std::string>{"add_entry_tween", "entry_callbacks", "ShowCaption",
                                            "add_slide_tween", "HideCaption", "add_exit_tween",
                                            "StartFadeOutSound", "StopSound", "ExitEnded"}));
        EXPECT_TRUE(r.player->closed());
    }
}

// Uses transitions named "None", so the child count of the holder changes only through the
// attaching and removing of the picture.
TEST(Timeline, MediaIsShownFromTheEntryStepUntilTheExitEnd) {
    Rig r;
    r.play(rig::show({Slide::image("a.jpg").entry("None", 1).exit("None", 1)}));
    const auto& holder = r.player->holder(0);
    // Between the entry tween's step (0.1) and the entry callbacks (0.2): the holder has only the
    // one child it keeps throughout, and the loaded picture is not yet attached.
    r.run_to(0.15);
    EXPECT_EQ(holder->child_count(), 1u);
    r.run_to(0.25);
    ASSERT_EQ(holder->child_count(), 2u);
    EXPECT_EQ(holder->top_child()->name, "image_0");
    r.run_to(5.15);  // t_end = 0.2 + 1 + 0.5 + 2 + 0.5 + 1
    EXPECT_EQ(holder->child_count(), 2u);
    // Ten frames after t_end, so a step that runs one frame late has still happened by now.
    r.run_to(5.21);
    EXPECT_EQ(holder->child_count(), 1u);
    EXPECT_FALSE(holder->visible);  // closed after the last slide
}

// A whole show with the absolute times of its slide starts. The length of starts also gives the
// number of slides expected to run.
struct StartCase {
    const char* name;
    std::vector<Slide> slides;
    std::vector<double> starts;  // when each slide's timeline starts
    double closes;
};

// Image slides with the rig's defaults: t_out 4.2, t_end 5.2.
TEST(StartRule, EverySlideStartsExactlyOnceInOrder) {
    const auto img = [] { return Slide::image("a.jpg"); };
    // A synced slide starts its successor at its own t_out, an unsynced one at its t_end. In the
    // second case slide 1 starts at 4.2 and, being unsynced, lets slide 2 start at 4.2 + 5.2 =
    // 9.4; the show closes at 9.4 + 5.2 = 14.6.
    const StartCase cases[] = {
        {"all synced", {img(), img(), img()}, {0, 4.2, 8.4}, 13.6},
        {"synced, unsynced, any", {img(), img().unsynced(), img()}, {0, 4.2, 9.4}, 14.6},
        {"one synced slide", {img()}, {0}, 5.2},
        // Slide 0's 9 s exit outlives slide 1 entirely, and slide 2 takes its timeline slot: it
        // must still end (at 13.2), before the last slide's end closes the show.
        {"long synced exit, then a short slide",
         {img().exit("fly-out", 9), img().effect("zoom-in", 0), img(), img()},
         {0, 4.2, 5.4, 9.6},
         14.8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.play(rig::show(c.slides));
        // Well beyond the latest close (14.8), so a slide started twice or a second close would
        // show up in the counts below.
        r.run_to(40);
        std::vector<int> order;
        for (int n = 0; n < static_cast<int>(c.starts.size()); ++n) order.push_back(n);
        EXPECT_EQ(r.started(), order);
        for (int n = 0; n < static_cast<int>(c.starts.size()); ++n) {
            EXPECT_AT(r.host.time_of("startEntryAnimation slide::" + std::to_string(n)),
                      c.starts[n]);
            // A timeline that is replaced or cut off before its end would give 0 here, and one
            // that ends its slide twice would give 2.
            EXPECT_EQ(r.host.count("ExitEnded :" + std::to_string(n)), 1) << "slide " << n;
        }
        // The last slide has no successor, so its timeline must not contain the synced start at
        // all, even though the slide itself is synced.
        EXPECT_EQ(r.host.count("start_synced_exit slide::" + std::to_string(c.starts.size() - 1)),
                  0);
        EXPECT_AT(r.host.time_of("inside ClosePreview"), c.closes);
        // Comparing the whole list also proves that the preview is told only once.
        EXPECT_EQ(r.preview.events, std::vector<std::string>{"complete"});
    }
    // At t_out the synced start comes between hiding the caption and the exit transition.
    Rig r;
    r.play(rig::show({img(), img()}));
    r.run_to(20);
    EXPECT_EQ(
        r.step_names(0),
        (std::vector<std::string>{
            "add_entry_tween", "entry_callbacks", "ShowCaption", "add_slide_tween", "HideCaption",
            "start_synced_exit", "add_exit_tween", "StartFadeOutSound", "StopSound", "ExitEnded"}));
}

TEST(Closing, WhileTheFirstSlideLoadsALateCompletionDoesNothing) {
    // held names the load that is kept pending, complete_late finishes it after the close, and
    // never is the log line of the loading stage that would follow.
    struct Case {
        const char* name;
        std::string held;
        std::function<void(Rig&)> complete_late;
        std::string never;
    };
    // The stages run picture, music, render. Holding the picture must keep the music from being
    // requested, and holding the music must keep the slide from being rendered.
    const Case cases[] = {
        {"its picture", "a.jpg", [](Rig& r) { r.host.complete_image(0, 800, 480); },
         "LoadMusic :slide0"},
        {"its music", "m.mp3", [](Rig& r) { r.host.complete_sound(0); }, "renderElement :slide0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.host.hold = {c.held};
        r.play(rig::show({Slide::image("a.jpg").music("m.mp3", 1000), Slide::image("b.jpg")}));
        // Playing shows the preview and hides the icons. Closing has to swap both back, even when
        // no slide has appeared yet.
        EXPECT_EQ(r.preview.visible, true);
        EXPECT_EQ(r.icons.visible, false);
        r.run_to(1);
        // The Back key must work during loading, which is earlier than a tap does: taps count only
        // from the first entry step.
        r.stage.dispatch_key_up(Key::Back);
        EXPECT_TRUE(r.host.has("inside BackHandler"));
        EXPECT_TRUE(r.player->closed());
        EXPECT_EQ(r.preview.events, std::vector<std::string>{"complete"});
        EXPECT_EQ(r.preview.visible, false);
        EXPECT_EQ(r.icons.visible, true);

        // The pending load now succeeds on a closed player. Its callback must notice this and
        // stop, or the show would start behind the icons.
        c.complete_late(r);
        r.run_to(20);
        EXPECT_FALSE(r.host.has(c.never));
        EXPECT_TRUE(r.started().empty());
        // Checks every holder, the second slide's as well: hidden, and with no media attached by
        // the late completion.
        for (int n = 0; n < r.player->len(); ++n) {
            const auto& h = r.player->holder(n);
            EXPECT_FALSE(h->visible);
            EXPECT_EQ(h->child_count(), 1u);
        }
    }
}

TEST(Closing, ATapDuringASyncedExitStopsEverythingAndClosingTwiceIsHarmless) {
    Rig r;
    r.play(rig::show({Slide::image("a.jpg"), Slide::image("b.jpg"), Slide::image("c.jpg")}));
    // Slide 1 started at 4.2 and attached its picture at 4.4, while slide 0 leaves until 5.2. At
    // 4.7 two timelines run and two pictures are on the stage.
    r.run_to(4.2 + 0.5);  // slide 0 leaving, slide 1 entered
    ASSERT_EQ(r.player->holder(1)->child_count(), 2u);
    r.tap();
    EXPECT_TRUE(r.player->closed());
    // Both pictures have to go, not just that of the slide entered last.
    EXPECT_TRUE(r.host.has("Removing Child image_0"));
    EXPECT_TRUE(r.host.has("Removing Child image_1"));
    EXPECT_GT(r.stage.focus_resets(), 0);
    // Each step writes to the log, so an unchanged line count over the next 25 s shows that both
    // timelines were stopped.
    const auto lines = r.host.logs.size();
    r.run_to(30);
    EXPECT_EQ(r.host.logs.size(), lines) << "a stopped timeline ran a step";

    // The second call enters the method, hence the count of 2, but the preview is already off, so
    // hiding the holders and sending "complete" are not repeated.
    r.player->ClosePreview();
    EXPECT_EQ(r.host.count("inside ClosePreview"), 2);
    EXPECT_EQ(r.host.count("is_preview_on = true; making holders invisible"), 1);
    EXPECT_EQ(r.preview.events.size(), 1u);
}

TEST(Closing, ATapClosesOnlyFromTheFirstEntryStepAndOnlyInApp) {
    Rig r;
    r.play(rig::show({Slide::image("a.jpg")}));
    // The first entry step is the callbacks at 0.2. A tap just before it has no handler to reach
    // and must leave the show running.
    r.run_to(0.19);
    r.tap();
    EXPECT_FALSE(r.player->closed());
    r.run_to(0.2);
    r.tap();
    EXPECT_TRUE(r.player->closed());

    // The second argument false plays the show standalone. There neither a tap on a visible slide
    // nor the Back key may close it.
    Rig standalone;
    standalone.play(rig::show({Slide::image("a.jpg")}), false);
    standalone.run_to(1);
    standalone.tap();
    standalone.stage.dispatch_key_up(Key::Back);
    EXPECT_FALSE(standalone.player->closed());
    EXPECT_FALSE(standalone.host.has("inside BackHandler"));
}

TEST(Standalone, TheStartButtonPlaysTheWholeShowAgain) {
    Rig r;
    // This reference is to the first player only. The replay below replaces that player, so later
    // checks go through r.player instead.
    auto& first = r.play(rig::show({Slide::image("a b.jpg")}), false);
    r.run_to(10);
    ASSERT_TRUE(first.closed());
    const auto button = first.start_button();  // outlives the first player
    ASSERT_TRUE(button);
    // The button hangs on the stage root and not on a holder, since closing makes the holders
    // invisible.
    EXPECT_EQ(button->parent(), r.stage.root().get());
    EXPECT_EQ(button->x, 340);
    EXPECT_EQ(button->y, 176);
    EXPECT_TRUE(button->hand_cursor);
    // Pre-fetch (the file read, not decoded), then the slide's own load, both from the source
    // folder.
    EXPECT_EQ(r.host.fetch_addresses(), (std::vector<std::string>{"rsc/a%20b.jpg"}));
    EXPECT_EQ(r.host.image_addresses(), (std::vector<std::string>{"rsc/a%20b.jpg"}));

    // The tap lands in the middle of the 800x480 stage. The old button must be hidden and
    // detached, or it would lie over the new show.
    r.tap(400, 240);  // on the button: the host replaces the player
    EXPECT_FALSE(button->visible);
    EXPECT_FALSE(button->parent());
    ASSERT_EQ(r.replays, 1);
    EXPECT_TRUE(r.player->is_preview_on());
    EXPECT_TRUE(r.player->bar()->parent());  // a new progress bar, a new pre-fetch
    r.run_to(20);
    // One pre-fetch and one slide load for each of the two shows: the second show loads everything
    // again and reuses nothing from the first.
    EXPECT_EQ(r.host.fetches.size(), 2u);
    EXPECT_EQ(r.host.images.size(), 2u);
    // Each show plans its pictures, and plans nothing more once it has closed.
    ASSERT_EQ(r.host.plans.size(), 4u);
    EXPECT_EQ(r.host.plans[0].size(), 1u);
    EXPECT_TRUE(r.host.plans[1].empty());
    EXPECT_EQ(r.host.plans[2].size(), 1u);
    EXPECT_TRUE(r.host.plans[3].empty());
    // The host's log spans both shows, so slide 0 appears twice.
    EXPECT_EQ(r.started(), (std::vector<int>{0, 0}));
    EXPECT_TRUE(r.player->closed());
}

// ---- media that cannot be loaded --------------------------------------------------------------

TEST(Failures, ABrokenPictureIsPassedOverAndTheShowGoesOn) {
    Rig r;
    r.host.fail = {"b.jpg"};
    r.play(rig::show({Slide::image("a.jpg"), Slide::image("b.jpg"), Slide::image("c.jpg")}));
    r.run_to(30);
    // Slide 1 never gets a timeline, so it must be missing from the started slides, and its
    // failure must not stop the chain to slide 2.
    EXPECT_EQ(r.started(), (std::vector<int>{0, 2}));
    EXPECT_TRUE(
        r.host.has("loadElement: cannot load image b.jpg (not found); passing over slide 1"));
    // Slide 2 takes the broken slide's place: it enters at slide 0's exit start.
    EXPECT_AT(r.host.time_of("startEntryAnimation slide::2"), 4.2);
    EXPECT_TRUE(r.player->closed());
}

TEST(Failures, ABrokenPictureStillStartsTheMusicThatTheNextSlidesContinue) {
    Rig r;
    r.host.fail = {"b.jpg"};
    r.play(rig::show({Slide::image("a.jpg").music("m1.mp3"), Slide::image("b.jpg").music("m2.mp3"),
                      Slide::image("c.jpg").music("Continue"),
                      Slide::image("d.jpg").music("Continue")}));
    r.run_to(4.3);  // slide 1 failed at slide 0's exit start (4.2)
    EXPECT_TRUE(
        r.host.has("loadElement: cannot load image b.jpg (not found); passing over slide 1"));
    // Two plays, m1.mp3 and m2.mp3. The second is at full volume although the slide that names it
    // is never shown.
    ASSERT_EQ(r.host.plays.size(), 2u);
    EXPECT_EQ(r.host.plays[1].address, "m2.mp3");
    EXPECT_EQ(r.host.plays[1].channel->volumes.back(), 1);
    r.run_to(40);
    EXPECT_EQ(r.started(), (std::vector<int>{0, 2, 3}));
    // Faded and stopped at the end of the run of slides that continue it.
    EXPECT_EQ(r.host.plays[1].channel->volumes.back(), 0);
    EXPECT_TRUE(r.host.plays[1].channel->stopped);
    // The sound stops in the same frame as the exit end of slide 3, the last slide that continues
    // it, and not at the end of slide 2.
    EXPECT_AT(r.step_time("StopSound", 3), *r.step_time("ExitEnded", 3));
}

TEST(Failures, ABrokenLastPictureClosesTheShowOnceThePreviousSlideHasLeft) {
    struct Case {
        const char* name;
        Slide first;
        double closes;
    };
    // Both cases close at 5.2 by different ways. Synced, the load fails at 4.2 and closing must
    // wait for slide 0's exit; unsynced, the load is only tried at 5.2 and its failure closes the
    // show directly.
    const Case cases[] = {
        {"synced: after slide 0's exit", Slide::image("a.jpg"), 5.2},
        {"unsynced: at once, at slide 0's exit end", Slide::image("a.jpg").unsynced(), 5.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.host.fail = {"b.jpg"};
        r.play(rig::show({c.first, Slide::image("b.jpg")}));
        r.run_to(30);
        EXPECT_EQ(r.started(), std::vector<int>{0});
        // Closing at 4.2 would cut slide 0 off and leave this count at 0.
        EXPECT_EQ(r.host.count("ExitEnded :0"), 1);
        EXPECT_AT(r.host.time_of("inside ClosePreview"), c.closes);
        EXPECT_TRUE(r.player->closed());
    }
}

TEST(Failures, AVideoThatCannotPlayIsPassedOverAtOnce) {
    Rig r;
    r.play(rig::show({Slide::video("v.mp4", 20), Slide::image("b.jpg")}));
    // Slide 0's timeline is already running and its video attached, so this failure comes in
    // mid-slide, unlike a picture that fails before its slide starts.
    r.run_to(0.5);
    ASSERT_EQ(r.host.streams.size(), 1u);
    EXPECT_EQ(r.host.streams[0]->calls, std::vector<std::string>{"play v.mp4"});
    r.host.streams[0]->send_status(VideoStatus::Failed);
    EXPECT_TRUE(
        r.host.has("AttachVideo: the video of slide 0 cannot be played; passing over the slide"));
    // No frame has run since the status was sent: the slide is ended and its video detached inside
    // that call.
    EXPECT_EQ(r.host.count("ExitEnded :0"), 1);
    EXPECT_EQ(r.player->holder(0)->child_count(), 1u);
    // The timeline of a 20 s video would have ended at 20.2. Running to 30 lets a timeline that
    // was not stopped betray itself by a second exit end.
    r.run_to(30);
    EXPECT_EQ(r.started(), (std::vector<int>{0, 1}));
    EXPECT_AT(r.host.time_of("startEntryAnimation slide::1"), 0.5);
    EXPECT_EQ(r.host.count("ExitEnded :0"), 1) << "the stopped timeline ended the slide again";
    EXPECT_EQ(r.host.streams[0]->calls.back(), "close");
}

TEST(Failures, MusicThatCannotBeLoadedLeavesTheSlideSilent) {
    Rig r;
    r.host.fail = {"m.mp3"};
    r.play(rig::show({Slide::image("a.jpg").music("m.mp3", 1000)}));
    r.run_to(10);
    EXPECT_TRUE(
        r.host.has("LoadMusic: cannot load music m.mp3 (not found); playing the slide silently"));
    // Only the sound is lost: the slide keeps its place, unlike one with a broken picture or
    // video.
    EXPECT_EQ(r.started(), std::vector<int>{0});
    EXPECT_TRUE(r.player->closed());
}

TEST(Failures, EveryFailureReachesTheObserverAsData) {
    using tavik::MediaFailure;
    using tavik::MediaKind;
    Rig r;
    r.host.fail = {"a.jpg", "m.mp3"};
    r.play(rig::show(
        {Slide::image("a.jpg"), Slide::video("v.mp4", 20), Slide::image("c.jpg").music("m.mp3")}));
    std::vector<MediaFailure> seen;
    // Set after play but before the first frame, and still in time for the failure of slide 0's
    // picture.
    r.player->helper().set_failure_observer([&](const MediaFailure& f) { seen.push_back(f); });
    r.run_to(0.5);
    // Slide 0 failed to load, so slide 1 took its place at once and its video is open by 0.5.
    ASSERT_EQ(r.host.streams.size(), 1u);
    r.host.streams[0]->send_status(VideoStatus::Failed);
    r.run_to(30);
    EXPECT_EQ(seen, (std::vector<MediaFailure>{
                        {0, MediaKind::picture, "a.jpg", "not found"},
                        {1, MediaKind::video, "v.mp4", "the video cannot be played"},
                        {2, MediaKind::music, "m.mp3", "not found"},
                    }));

    // Standalone: the pre-fetch's failures, then the slides' own loads.
    Rig standalone;
    // Standalone addresses carry the source folder, so the failing names and the reported ones
    // need the "rsc/" prefix.
    standalone.host.fail = {"rsc/a.jpg", "rsc/m.mp3"};
    standalone.play(rig::show({Slide::image("a.jpg"), Slide::image("b.jpg").music("m.mp3")}),
                    false);
    seen.clear();
    standalone.player->helper().set_failure_observer(
        [&](const MediaFailure& f) { seen.push_back(f); });
    standalone.run_to(30);
    // Two broken files give four reports. A failed pre-fetch does not strike the file from the
    // show; the slide tries it again and reports it again.
    EXPECT_EQ(seen, (std::vector<MediaFailure>{
                        {0, MediaKind::picture, "rsc/a.jpg", "not found"},
                        {1, MediaKind::music, "rsc/m.mp3", "not found"},
                        {0, MediaKind::picture, "rsc/a.jpg", "not found"},
                        {1, MediaKind::music, "rsc/m.mp3", "not found"},
                    }));
}

TEST(Failures, AShowWithoutSlidesClosesAtOnce) {
    Rig in_app;
    in_app.play(rig::show({}));
    // Checked before any frame runs: an in-app show without slides closes within play itself.
    EXPECT_TRUE(in_app.player->closed());
    EXPECT_TRUE(in_app.host.has("loadElement: the show has no slide 0; closing"));
    EXPECT_EQ(in_app.preview.events, std::vector<std::string>{"complete"});
    EXPECT_EQ(in_app.icons.visible, true);

    Rig standalone;
    standalone.play(rig::show({}), false);
    // The standalone show needs the clock to run first, then must remove its progress bar and
    // still offer the start button.
    standalone.run_to(1);
    EXPECT_TRUE(standalone.player->closed());
    EXPECT_FALSE(standalone.player->bar()->parent());
    ASSERT_TRUE(standalone.player->start_button());
    EXPECT_TRUE(standalone.player->start_button()->visible);
}

}  // namespace
