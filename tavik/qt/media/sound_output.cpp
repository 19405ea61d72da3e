#include "tavik/qt/media/sound_output.h"

#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace tavik::qt {

namespace {

// Once per process, whatever number of hosts come and go.
void say_once(const char* why) {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    std::fprintf(stderr, "%s: %s; playing without sound\n",
                 qPrintable(QCoreApplication::applicationName()), why);
}

// What the sink reads: the mixer, block by block, converted to the sink's sample format. It
// never runs dry (silence when nothing plays), so the sink never stops for lack of data.
class MixerDevice : public QIODevice {
  public:
    MixerDevice(AudioMixer& mixer, QAudioFormat::SampleFormat format)
        : mixer_(mixer), int16_(format == QAudioFormat::Int16) {
        open(QIODevice::ReadOnly);
    }

  protected:
    qint64 readData(char* data, qint64 max) override {
        const qint64 frame_bytes = MIX_CHANNELS * (int16_ ? 2 : 4);
        const auto frames = static_cast<std::size_t>(max / frame_bytes);
        if (frames == 0) return 0;
        if (!int16_) {
            mixer_.render(reinterpret_cast<float*>(data), frames);
        } else {
            block_.resize(frames * MIX_CHANNELS);
            mixer_.render(block_.data(), frames);
            auto* out = reinterpret_cast<qint16*>(data);
            for (std::size_t i = 0; i < block_.size(); ++i)
                out[i] = static_cast<qint16>(block_[i] * 32767.0f);
        }
        return static_cast<qint64>(frames) * frame_bytes;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 1 << 20; }

  private:
    AudioMixer& mixer_;
    bool int16_;
    std::vector<float> block_;
};

}  // namespace

SoundOutput::SoundOutput(AudioMixer& mixer) : mixer_(mixer) {
    // The device list is asked on the creating (GUI) thread; the sink is made on the new one.
    device_ = QMediaDevices::defaultAudioOutput();
    if (device_.isNull()) {
        problem_ = "no sound device";
        return;
    }
    setObjectName(QStringLiteral("sound output"));
    start(QThread::HighPriority);
}

SoundOutput::~SoundOutput() {
    quit();
    wait();
}

void SoundOutput::tell_if_silent() const {
    if (const char* why = problem_.load()) say_once(why);
}

void SoundOutput::run() {
    QAudioFormat format;
    format.setSampleRate(MIX_RATE);
    format.setChannelCount(MIX_CHANNELS);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device_.isFormatSupported(format)) format.setSampleFormat(QAudioFormat::Int16);
    if (!device_.isFormatSupported(format)) {
        problem_ = "the sound device takes no 48 kHz stereo";
        return;
    }
    MixerDevice source(mixer_, format.sampleFormat());
    QAudioSink sink(device_, format);
    // About 80 ms between the mixer and the speaker: short enough to follow the pictures,
    // long enough to ride out a busy moment.
    sink.setBufferSize(format.bytesForDuration(80000));
    sink.start(&source);
    if (sink.error() != QAudio::NoError) {
        problem_ = "the sound device cannot be opened";
        return;
    }
    exec();
    sink.stop();
}

}  // namespace tavik::qt
