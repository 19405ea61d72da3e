/*
 * Starts sounds as voices of the host's mixer and steers each one through its channel.
 * play_sound() tells the observer first, then builds the channel, whose constructor takes the
 * voice that later volume changes and stops address by id. A channel does not keep its host alive:
 * once the host is gone, calls change only the channel's own state.
 */
#include "tavik/qt/media/qt_sound.h"

#include <algorithm>
#include <cmath>

#include "tavik/qt/qt_host.h"

namespace tavik::qt {

namespace {
double clamp_volume(double v) {
    // std::clamp would let NaN through, so it is caught first; infinity also gives 0, while 1.5
    // gives 1.
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}
}  // namespace

QtSoundChannel::QtSoundChannel(QtHost& host, const PcmPtr& pcm, double start_seconds, int loops,
                               double volume, double pan, int slot)
    : host_(&host), slot_(slot), volume_(clamp_volume(volume)) {
    // A sound without samples (another host's) still takes a voice, so it ends as it would.
    voice_ = host.mixer().play(pcm ? pcm : std::make_shared<Pcm>(), mix_frame_at(start_seconds),
                               loops, static_cast<float>(volume_), static_cast<float>(pan));
    host.start_sound_output();
}

// Ends the voice without a sound_stopped report, which comes from stop().
QtSoundChannel::~QtSoundChannel() {
    if (host_) host_->mixer().stop(voice_);
}

void QtSoundChannel::set_volume(double volume, double pan) {
    volume_ = clamp_volume(volume);
    if (!host_) return;
    host_->mixer().set_volume(voice_, static_cast<float>(volume_), static_cast<float>(pan));
    if (host_->observer()) host_->observer()->sound_volume(slot_, volume_);
}

void QtSoundChannel::stop() {
    // A repeated stop() must not reach the observer twice.
    if (stopped_) return;
    stopped_ = true;
    if (!host_) return;
    host_->mixer().stop(voice_);
    if (host_->observer()) host_->observer()->sound_stopped(slot_);
}

std::shared_ptr<SoundChannel> QtHost::play_sound(const SoundPtr& sound, double start_seconds,
                                                 int loops, double volume, double pan, int slot) {
    // Null for a null `sound` too, which then plays as an empty Pcm with an empty address.
    const auto* qs = dynamic_cast<const QtSound*>(sound.get());
    const std::string address = sound ? sound->address() : std::string();
    // A `loops` of 0 is reported as 1, but the channel gets it unchanged.
    if (observer_) observer_->sound_played(slot, address, std::max(1, loops), volume);
    return std::make_shared<QtSoundChannel>(*this, qs ? qs->pcm() : nullptr, start_seconds, loops,
                                            volume, pan, slot);
}

}  // namespace tavik::qt
