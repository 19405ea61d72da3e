// The live sound of a host: its mixer pulled by a QAudioSink on the default sound device. A
// pull-mode sink reads on the thread that owns it, so the sink lives on a thread of its own and
// a busy GUI thread never starves it. Without a sound device nothing is opened, and the first
// sound played says so in one line, once per process.
#pragma once

#include <QAudioDevice>
#include <QThread>
#include <atomic>

#include "tavik/qt/media/audio_mixer.h"

namespace tavik::qt {

class SoundOutput : public QThread {
    Q_OBJECT
  public:
    // Starts the sound thread at once. `mixer` must outlive this object.
    explicit SoundOutput(AudioMixer& mixer);
    ~SoundOutput() override;  // stops the sink and joins its thread

    // Called as a sound starts: when nothing can be heard, says why (once per process).
    void tell_if_silent() const;

  protected:
    void run() override;

  private:
    AudioMixer& mixer_;
    QAudioDevice device_;
    std::atomic<const char*> problem_{nullptr};  // why nothing is heard, or null
};

}  // namespace tavik::qt
