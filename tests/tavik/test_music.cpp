// Slide music through the player: loading into two slots, fade envelopes on the engine's timers,
// music carried through "Continue" slides, and the stops at exit ends and at close.
#include <gtest/gtest.h>

#include "show_rig.h"
#include "tavik/slide_music.h"

namespace {

using rig::Slide;

constexpr const char* M1 = "file:///music/one.mp3";
constexpr const char* M2 = "file:///music/two.mp3";

Slide music_slide(std::string line, bool fadein = false, bool fadeout = true, int entry = 1,
                  int exit = 1) {
    auto s = Slide::image("file:///pics/a.jpg").entry("fade-in", entry).exit("fade-out", exit);
    s.music(std::move(line));
    s.settings.music_fadein = fadein;
    s.settings.music_fadeout = fadeout;
    return s;
}

// Volumes set after the play call (the fake records the play's own volume first).
std::vector<double> fades(const fake::SoundPlay& p) {
    return {p.channel->volumes.begin() + 1, p.channel->volumes.end()};
}

TEST(SlideMusic, FadesInOverTheEntryCarriesThroughContinueAndFadesAtTheLastSlideOfTheRun) {
    rig::Rig r;
    r.play(rig::show({music_slide(M1, true, true, 5).unsynced(),
                      music_slide(std::string(vimbrel::CONT_MUSIC), false, true, 1, 3).unsynced(),
                      music_slide(std::string(vimbrel::NO_MUSIC))}));
    r.run_to(0.3);
    const auto entry = r.step_time("entry_callbacks", 0);
    ASSERT_TRUE(entry);
    ASSERT_EQ(r.host.plays.size(), 1u);
    const auto& p = r.host.plays[0];
    EXPECT_EQ(p.address, M1);
    EXPECT_EQ(p.loops, tavik::SlideMusic::LOOP_COUNT);
    EXPECT_EQ(p.slot, 0);
    EXPECT_EQ(p.channel->volumes.front(), 0);
    EXPECT_TRUE(r.host.has("channel_fading_in=0"));

    // Twenty steps of 0.05, one every 250 ms; still silent during the first period.
    for (int k = 1; k <= 20; ++k) {
        r.run_to(*entry + k * 0.25 - 0.002);
        EXPECT_EQ(fades(p).size(), static_cast<std::size_t>(k - 1)) << k;
        r.run_to(*entry + k * 0.25);
        ASSERT_EQ(fades(p).size(), static_cast<std::size_t>(k)) << k;
        EXPECT_NEAR(fades(p).back(), 0.05 * k, 1e-9);
    }
    EXPECT_EQ(fades(p).back(), 1);

    // Slide 0's exit leaves the music alone; slide 1's exit fades it over 3 s and stops it.
    EXPECT_TRUE(r.host.has("calc exit_slide = 0 stop_sound_reqd = false"));
    while (!r.step_time("StopSound", 1) && r.clock.now() < 60) r.clock.run_frames(1);
    EXPECT_FALSE(r.step_time("StartFadeOutSound", 0));
    const auto out1 = r.step_time("StartFadeOutSound", 1), end1 = r.step_time("StopSound", 1);
    ASSERT_TRUE(out1 && end1);
    EXPECT_NEAR(*end1 - *out1, 3, 1e-9);
    const auto v = fades(p);
    ASSERT_EQ(v.size(), 40u);
    for (int k = 1; k <= 20; ++k) EXPECT_NEAR(v[19 + k], 1 - 0.05 * k, 1e-9) << k;
    EXPECT_EQ(v.back(), 0);
    EXPECT_TRUE(p.channel->stopped);
    r.run_to(60);
    EXPECT_EQ(r.host.plays.size(), 1u);  // slide 2 is silent
    EXPECT_EQ(r.player->music().getsidx(1), 0);
}

TEST(SlideMusic, FadeoutNoKeepsFullVolumeUntilTheAbruptStop) {
    rig::Rig r;
    r.play(rig::show({music_slide(M1, false, false, 1, 2)}));
    r.run_to(60);
    ASSERT_EQ(r.host.plays.size(), 1u);
    const auto& p = r.host.plays[0];
    EXPECT_EQ(fades(p), std::vector<double>{1});
    EXPECT_TRUE(p.channel->stopped);
    EXPECT_TRUE(r.host.has("StartFadeOutSound"));
    EXPECT_FALSE(r.host.has("channel_fading_out=0"));
}

TEST(SlideMusic, SyncedExitFadesOneSlotWhileTheOtherStarts) {
    rig::Rig r;
    r.play(rig::show({music_slide(M1, false, true, 1, 4), music_slide(M2)}));
    r.run_to(60);
    ASSERT_EQ(r.host.plays.size(), 2u);
    const auto &a = r.host.plays[0], &b = r.host.plays[1];
    EXPECT_EQ(a.slot, 0);
    EXPECT_EQ(b.slot, 1);
    EXPECT_EQ(b.address, M2);

    // M1's fade runs from slide 0's exit start to its end (4 s, 20 steps); M2 enters meanwhile.
    const auto out0 = r.step_time("StartFadeOutSound", 0), end0 = r.step_time("StopSound", 0);
    const auto entry1 = r.step_time("entry_callbacks", 1);
    ASSERT_TRUE(out0 && end0 && entry1);
    EXPECT_LT(*out0, *entry1);
    EXPECT_LT(*entry1, *end0);
    const auto v = fades(a);
    ASSERT_EQ(v.size(), 21u);
    EXPECT_EQ(v.back(), 0);
    EXPECT_TRUE(a.channel->stopped);
    EXPECT_EQ(fades(b).front(), 1);
    EXPECT_TRUE(b.channel->stopped);
}

// Slide 1 enters and leaves within slide 0's 9 s exit: its fade-out takes over the shared level
// and slot, so M1 keeps the level it had, and the earlier fade's remaining ticks step M2 down
// together with the new fade's own.
TEST(SlideMusic, ANewFadeOutTakesOverTheSharedLevelAndSlot) {
    rig::Rig r;
    auto quick = music_slide(M2, false, true, 1, 1);
    quick.effect("zoom-in", 0);
    r.play(rig::show(
        {music_slide(M1, false, true, 1, 9), quick, music_slide(std::string(vimbrel::NO_MUSIC))}));
    while (!r.step_time("StartFadeOutSound", 1) && r.clock.now() < 30) r.clock.run_frames(1);
    const auto out0 = r.step_time("StartFadeOutSound", 0),
               out1 = r.step_time("StartFadeOutSound", 1);
    ASSERT_TRUE(out0 && out1);
    ASSERT_EQ(r.host.plays.size(), 2u);
    const auto &a = r.host.plays[0], &b = r.host.plays[1];
    // Slide 0's fade ticks every 450 ms from out0; count its ticks up to a time.
    auto early_ticks = [&](double t) {
        int k = 0;
        while (k < 20 && *out0 + 0.45 * (k + 1) <= t + 1e-9) ++k;
        return k;
    };
    const int early = early_ticks(*out1);
    EXPECT_EQ(fades(a).size(), 1u + early);

    // 18 ticks of slide 1's own 50 ms fade, plus the earlier fade's ticks meanwhile, on M2.
    const double check = *out1 + 0.925;
    r.run_to(check);
    EXPECT_EQ(fades(a).size(), 1u + early);
    EXPECT_NEAR(fades(a).back(), 1 - 0.05 * early, 1e-9);
    const int both = 18 + early_ticks(check) - early;
    ASSERT_GT(both, 18);
    EXPECT_NEAR(fades(b).back(), std::max(0.0, 1 - 0.05 * both), 1e-9);
    EXPECT_FALSE(a.channel->stopped);

    r.run_to(*out0 + 9.5);
    EXPECT_TRUE(a.channel->stopped);
    EXPECT_TRUE(b.channel->stopped);
    EXPECT_NEAR(fades(a).back(), 1 - 0.05 * early, 1e-9);
    EXPECT_EQ(fades(b).back(), 0);
}

TEST(SlideMusic, AFirstSlideThatContinuesPlaysNothingAndFailsNothing) {
    rig::Rig r;
    r.play(rig::show({music_slide(std::string(vimbrel::CONT_MUSIC)), music_slide("")}));
    r.run_to(60);
    EXPECT_TRUE(r.host.plays.empty());
    EXPECT_TRUE(r.host.sounds.empty());
    EXPECT_TRUE(r.host.has("channel[channel_fading_out] == null"));
    EXPECT_TRUE(r.player->closed());
}

TEST(SlideMusic, ClosingStopsBothSlots) {
    // Both slides sound during slide 0's long exit; a tap closes the show then.
    rig::Rig r2;
    r2.play(rig::show({music_slide(M1, false, true, 1, 6), music_slide(M2, false, true, 1, 1)}));
    r2.run_to(0.3);
    ASSERT_TRUE(r2.step_time("entry_callbacks", 0));
    while (r2.host.plays.size() < 2 && r2.clock.now() < 30) r2.clock.run_frames(1);
    ASSERT_EQ(r2.host.plays.size(), 2u);
    EXPECT_FALSE(r2.host.plays[0].channel->stopped);
    r2.tap();
    EXPECT_TRUE(r2.player->closed());
    for (const auto& p : r2.host.plays) EXPECT_TRUE(p.channel->stopped) << p.slot;
    // Fades still running make no more changes after close.
    const auto before = r2.host.plays[0].channel->volumes.size();
    r2.run_to(r2.clock.now() + 10);
    EXPECT_EQ(r2.host.plays[0].channel->volumes.size(), before);
}

}  // namespace
