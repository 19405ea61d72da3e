/*
 * Alternates new music between two slots, so one slide's music can fade out while the next one's
 * loads and starts. load() takes the slot from a running count; PlaySound() reads the same count
 * and notes the slot for its slide. The later fade and stop steps go by that note, because the
 * count may have moved on by then. PlaySound(n) must therefore run after load(n) and before any
 * later load of new music. Fades are timers that step a shared level and pass it to the noted
 * slot's channel.
 */
#include "tavik/slide_music.h"

#include <algorithm>

#include "tavik/scene/stage.h"
#include "tavik/slide_values.h"

namespace tavik {

SlideMusic::SlideMusic(Stage& stage, PlayerHelper& helper, const vimbrel::Document& doc,
                       SoundPath sound_path)
    : stage_(stage),
      helper_(helper),
      doc_(doc),
      sound_path_(std::move(sound_path)),
      getsidx_(doc.slide_count(), -1) {}

SlideMusic::~SlideMusic() {
    detach_loads();
}

bool SlideMusic::is_new_music(const std::string& v) {
    return !v.empty() && v != vimbrel::NO_MUSIC && v != vimbrel::CONT_MUSIC;
}

int SlideMusic::getsidx(int n) const {
    if (n < 0 || static_cast<std::size_t>(n) >= getsidx_.size()) return -1;
    return getsidx_[static_cast<std::size_t>(n)];
}

vimbrel::SlideSettings SlideMusic::settings(int n) const {
    return vimbrel::read_item(doc_.slide(static_cast<std::size_t>(n)));
}

void SlideMusic::load(int n, std::function<void()> done) {
    const std::string v = sound_path_(n);
    if (!is_new_music(v)) {
        // No music of its own: the slide renders at once.
        done();
        return;
    }
    ++scount_;
    const int slot = scount_ % 2;
    // Emptied before the request, so a failed load leaves nothing here and PlaySound() stays
    // silent instead of replaying the music of two loads ago. The slot's channel is left alone
    // until PlaySound() replaces it.
    sound_[slot] = nullptr;
    LoadCallbacks<SoundPtr> cb;
    cb.done = [this, slot, done](SoundPtr s) {
        sound_[slot] = std::move(s);
        done();
    };
    // A slide whose music cannot be loaded is still worth seeing: it plays without music.
    cb.failed = [this, n, v, done](const std::string& error) {
        helper_.log("LoadMusic: cannot load music " + v + " (" + error +
                    "); playing the slide silently");
        helper_.report_failure({n, MediaKind::music, v, error});
        done();
    };
    load_[slot] = stage_.host().load_sound(v, std::move(cb));
}

bool SlideMusic::next_continues(int n) const {
    if (n < 0 || static_cast<std::size_t>(n) + 1 >= doc_.slide_count()) return false;
    if (sound_path_(n + 1) != vimbrel::CONT_MUSIC) return false;
    helper_.log("calc exit_slide = " + std::to_string(n) + " stop_sound_reqd = false");
    return true;
}

void SlideMusic::PlaySound(int n) {
    const std::string v = sound_path_(n);
    helper_.log("inside PlaySound");
    helper_.log("sound_path=" + v);
    const int slot = scount_ % 2;  // -1 before any music was loaded: no slot
    // Noted before the early return below, because continued music needs its slot too. With new
    // music on slide 0, "Continue" on slide 1 and new music on slide 2, the count reads 0, 0, 1 at
    // the entries, and so do the slots.
    if (n >= 0 && static_cast<std::size_t>(n) < getsidx_.size())
        getsidx_[static_cast<std::size_t>(n)] = slot;
    const vimbrel::SlideSettings music = settings(n);
    if (slot >= 0) music_fadeout_[slot] = music.music_fadeout;
    if (!is_new_music(v) || slot < 0) return;  // continued music keeps playing in its slot

    helper_.log("Trying to play sound");
    // A slot is reused only after its previous music ended; should that music still sound (a
    // very long overlapping exit), it stops here rather than play on unreachable.
    if (channel_[slot]) channel_[slot]->stop();
    channel_[slot] = nullptr;
    if (!sound_[slot]) return;  // its file could not be loaded
    channel_[slot] = stage_.host().play_sound(sound_[slot], 0, LOOP_COUNT, 0, 0, slot);
    if (music.music_fadein)
        StartFadeInSound(n);
    else if (channel_[slot])
        channel_[slot]->set_volume(1, 0);
}

void SlideMusic::StartFadeInSound(int n) {
    helper_.log("StartFadeInSound");
    fadein_inc_ = 0;
    channel_fading_in_ = getsidx(n);
    helper_.log("channel_fading_in=" + std::to_string(channel_fading_in_));
    start_fade(fade_in_timers_, read_slide(doc_.slide(static_cast<std::size_t>(n))).entry_speed,
               &SlideMusic::FadeInSound);
}

void SlideMusic::start_fade(std::vector<std::unique_ptr<Timer>>& timers, double seconds,
                            void (SlideMusic::*tick)()) {
    // Finished timers are dropped here, when the next fade of the same kind starts, not from
    // inside their own tick. Those still running are kept.
    std::erase_if(timers, [](const auto& t) { return !t->running(); });
    // A 2 second fade gives 2 * 1000 / 20 = 100 ms between ticks.
    timers.push_back(std::make_unique<Timer>(stage_.clock(), seconds * 1000 / FADE_TICKS,
                                             FADE_TICKS, [this, tick](int) { (this->*tick)(); }));
    timers.back()->start();
}

void SlideMusic::FadeInSound() {
    fadein_inc_ = std::min(1.0, fadein_inc_ + FADE_STEP);
    // Twenty additions of 0.05 need not sum to exactly 1, so the last step is snapped to full
    // volume.
    if (fadein_inc_ > 1 - 1e-9) fadein_inc_ = 1;
    if (has_channel(channel_fading_in_)) channel_[channel_fading_in_]->set_volume(fadein_inc_, 0);
}

void SlideMusic::StartFadeOutSound(int n) {
    helper_.log("StartFadeOutSound");
    channel_fading_out_ = getsidx(n);
    const bool has_slot = channel_fading_out_ >= 0 && channel_fading_out_ < 2;
    // With fade-out switched off the channel keeps its volume until StopSound() cuts it.
    if (has_slot && !music_fadeout_[channel_fading_out_]) return;
    fadeout_inc_ = 1;
    helper_.log("channel_fading_out=" + std::to_string(channel_fading_out_));
    if (!has_channel(channel_fading_out_)) {
        helper_.log("channel[channel_fading_out] == null");
        return;
    }
    start_fade(fade_out_timers_, read_slide(doc_.slide(static_cast<std::size_t>(n))).exit_speed,
               &SlideMusic::FadeOutSound);
}

void SlideMusic::FadeOutSound() {
    fadeout_inc_ = std::max(0.0, fadeout_inc_ - FADE_STEP);
    if (fadeout_inc_ < 1e-9) fadeout_inc_ = 0;  // twenty steps of 0.05 end at silence exactly
    if (has_channel(channel_fading_out_))
        channel_[channel_fading_out_]->set_volume(fadeout_inc_, 0);
}

void SlideMusic::StopSound(int n) {
    const int slot = getsidx(n);
    // The stopped channel stays in its slot until the next new music there replaces it.
    if (has_channel(slot)) channel_[slot]->stop();
}

void SlideMusic::stop_all() {
    for (auto& c : channel_)
        if (c) c->stop();
    // Nothing of a closed show touches the sound any more.
    fade_in_timers_.clear();
    fade_out_timers_.clear();
}

void SlideMusic::detach_loads() {
    for (auto& l : load_) {
        // The callbacks hold a bare this, so they must be cancelled before the object goes.
        // Clearing the handles lets the destructor repeat this after a close.
        if (l) l->cancel();
        l.reset();
    }
}

}  // namespace tavik
