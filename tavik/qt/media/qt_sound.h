// Whole sound files, decoded once to PCM when they are loaded, and the channels that play them
// through the host's mixer.
#pragma once

#include <QPointer>
#include <string>

#include "tavik/host.h"
#include "tavik/qt/media/audio_mixer.h"

namespace tavik::qt {

class QtHost;

class QtSound : public tavik::Sound {
  public:
    QtSound(PcmPtr pcm, std::string address) : pcm_(std::move(pcm)), address_(std::move(address)) {}
    double length_seconds() const override { return pcm_ ? pcm_->seconds() : 0; }
    const std::string& address() const override { return address_; }
    // Null for a sound of another host, which plays as silence.
    const PcmPtr& pcm() const { return pcm_; }

  private:
    PcmPtr pcm_;
    std::string address_;
};

// A playing sound: one voice of the host's mixer. Destroying the channel stops its sound.
class QtSoundChannel : public tavik::SoundChannel {
  public:
    QtSoundChannel(QtHost& host, const PcmPtr& pcm, double start_seconds, int loops, double volume,
                   double pan, int slot);
    ~QtSoundChannel() override;

    void set_volume(double volume, double pan = 0) override;
    void stop() override;

    int slot() const { return slot_; }
    double volume() const { return volume_; }
    bool stopped() const { return stopped_; }
    AudioMixer::VoiceId voice() const { return voice_; }

  private:
    QPointer<QtHost> host_;
    int slot_;
    double volume_;
    bool stopped_ = false;
    AudioMixer::VoiceId voice_ = 0;
};

}  // namespace tavik::qt
