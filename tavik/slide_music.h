// The music of a show: two sound slots that the player's timeline drives. XMLPlayer owns one and
// calls it at the points below; everything about sounds, channels and fades lives here.
//
// Calls made by the player, per slide n:
//   load(n, done)          loading step (LoadMusic): `done` is called exactly once, unless
//                          detach_loads() ran first: at once for a slide without new music,
//                          when the file has arrived otherwise. renderElement follows it.
//   next_continues(n)      once, when slide n's timeline is built: true leaves the fade-out and
//                          stop rows out of that timeline.
//   PlaySound(n)           entry step (0.2 s).
//   StartFadeOutSound(n)   t_out.   StopSound(n)   t_end.
//   stop_all()             close: both slots' channels (and any fade still running).
//   detach_loads()         close: a pending load never calls its `done`.
//
// New music number `scount` goes into slot `scount` mod 2; every entry step records the slot its
// slide uses (`getsidx`) and that slide's fade-out setting for the slot, so music carried through
// "Continue" slides is faded and stopped at the last slide of the run, under that slide's
// settings. Fades take 20 timer ticks spread over the entry (fade-in) or exit (fade-out).
//
// Loop count: new music is played with a loop count of 99, meaning 99 plays in all (the host's
// play_sound counts plays, not repeats). A file that cannot be loaded is logged and the slide
// plays silently.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/document.h"
#include "tavik/anim/clock.h"
#include "tavik/host.h"
#include "tavik/player_helper.h"

namespace tavik {

class Stage;

class SlideMusic {
  public:
    using SoundPath = std::function<std::string(int n)>;

    static constexpr int LOOP_COUNT = 99;  // plays in all
    static constexpr int FADE_TICKS = 20;
    static constexpr double FADE_STEP = 0.05;

    // `sound_path(n)` is the player's get_sound_path(n).
    SlideMusic(Stage& stage, PlayerHelper& helper, const vimbrel::Document& doc,
               SoundPath sound_path);
    ~SlideMusic();
    SlideMusic(const SlideMusic&) = delete;
    SlideMusic& operator=(const SlideMusic&) = delete;

    void load(int n, std::function<void()> done);
    // Logs "calc exit_slide = <n> stop_sound_reqd = false" when the answer is true.
    bool next_continues(int n) const;
    void PlaySound(int n);
    void StartFadeInSound(int n);
    void StartFadeOutSound(int n);
    void StopSound(int n);
    void stop_all();
    void detach_loads();

    // True for a music value that names a file of its own (not empty, NO_MUSIC or CONT_MUSIC).
    static bool is_new_music(const std::string& v);

    // Read access for tests and for the rest of the music code.
    int scount() const { return scount_; }
    const SoundPtr& slot_sound(int slot) const { return sound_[slot]; }
    const std::shared_ptr<SoundChannel>& channel(int slot) const { return channel_[slot]; }
    // The slot slide n used at its entry step; -1 before it or when no music was loaded yet.
    int getsidx(int n) const;
    bool music_fadeout(int slot) const { return music_fadeout_[slot]; }
    double fadein_inc() const { return fadein_inc_; }
    double fadeout_inc() const { return fadeout_inc_; }

  private:
    void FadeInSound();
    void FadeOutSound();
    void start_fade(std::vector<std::unique_ptr<Timer>>& timers, double seconds,
                    void (SlideMusic::*tick)());
    bool has_channel(int slot) const { return slot >= 0 && slot < 2 && channel_[slot]; }
    vimbrel::SlideSettings settings(int n) const;

    Stage& stage_;
    PlayerHelper& helper_;
    const vimbrel::Document& doc_;
    SoundPath sound_path_;

    int scount_ = -1;
    std::array<SoundPtr, 2> sound_;
    std::array<std::shared_ptr<SoundChannel>, 2> channel_;
    std::array<LoadPtr, 2> load_;
    std::vector<int> getsidx_;
    std::array<bool, 2> music_fadeout_{true, true};

    // One fade-in and one fade-out tracked at a time: a new one takes over the shared level and
    // slot. A timer started earlier is not stopped by it: its remaining ticks step that shared
    // level too, on the new slot's channel.
    double fadein_inc_ = 0, fadeout_inc_ = 1;
    int channel_fading_in_ = -1, channel_fading_out_ = -1;
    std::vector<std::unique_ptr<Timer>> fade_in_timers_, fade_out_timers_;
};

}  // namespace tavik
