/*
 * Gives each play its own media player, audio output and in-memory buffer, all children of one
 * channel object. play_sound reports to the observer, then builds the channel, whose constructor
 * starts playback; volume changes and stopping go through the channel afterwards. In a silent host
 * the channel has no player but still keeps its volume and stopped state.
 */
#include "tavik/qt/qt_sound.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QMediaPlayer>
#include <QUrl>
#include <algorithm>

#include "tavik/qt/qt_host.h"

namespace tavik::qt {

QtSoundChannel::QtSoundChannel(QtHost& host, std::shared_ptr<const QtSound> sound,
                               double start_seconds, int loops, double volume, int slot)
    : host_(&host), sound_(std::move(sound)), slot_(slot), volume_(std::clamp(volume, 0.0, 1.0)) {
    // Player, output and buffer stay null from here on, so the other methods test them before use.
    if (host.silent()) return;
    player_ = new QMediaPlayer(this);
    output_ = new QAudioOutput(this);
    output_->setVolume(static_cast<float>(volume_));
    player_->setAudioOutput(output_);
    // The bytes are shared with the sound, not copied; the URL only tells the backend the type.
    buffer_ = new QBuffer(this);
    buffer_->setData(sound_->bytes());
    buffer_->open(QIODevice::ReadOnly);
    // Zero and negative counts play once; QMediaPlayer would take -1 as endless.
    player_->setLoops(std::max(1, loops));
    player_->setSourceDevice(buffer_, QUrl(QString::fromStdString(sound_->address())));
    if (start_seconds > 0) {
        // A position only sticks once the media is loaded.
        const qint64 ms = static_cast<qint64>(start_seconds * 1000);
        connect(
            player_, &QMediaPlayer::mediaStatusChanged, this,
            [this, ms, done = false](QMediaPlayer::MediaStatus st) mutable {
                // Loaded or buffered status can come more than once. A start of 1.5 seeks to 1500
                // ms on the first; a later one must not throw playback back there.
                if (done || (st != QMediaPlayer::LoadedMedia && st != QMediaPlayer::BufferedMedia))
                    return;
                done = true;
                player_->setPosition(ms);
            });
    }
    player_->play();
}

QtSoundChannel::~QtSoundChannel() {
    // Unlike stop(), this sends the observer no sound_stopped.
    if (player_) player_->stop();
}

void QtSoundChannel::set_volume(double volume, double /*pan*/) {
    // QAudioOutput has no balance control, so pan is not applied.
    volume_ = std::clamp(volume, 0.0, 1.0);
    if (output_) output_->setVolume(static_cast<float>(volume_));
    // The QPointer turns null when the host is destroyed, so a channel may outlive it.
    if (host_ && host_->observer()) host_->observer()->sound_volume(slot_, volume_);
}

void QtSoundChannel::stop() {
    // A repeated stop reports nothing more.
    if (stopped_) return;
    stopped_ = true;
    if (player_) player_->stop();
    if (host_ && host_->observer()) host_->observer()->sound_stopped(slot_);
}

std::shared_ptr<SoundChannel> QtHost::play_sound(const SoundPtr& sound, double start_seconds,
                                                 int loops, double volume, double /*pan*/,
                                                 int slot) {
    auto qs = std::dynamic_pointer_cast<const QtSound>(sound);
    // A null sound or one of another class becomes an empty QtSound, so the play is still reported
    // and the caller still gets a channel.
    if (!qs) qs = std::make_shared<QtSound>(QByteArray(), sound ? sound->address() : std::string());
    if (observer_) observer_->sound_played(slot, qs->address(), std::max(1, loops), volume);
    return std::make_shared<QtSoundChannel>(*this, std::move(qs), start_seconds, loops, volume,
                                            slot);
}

}  // namespace tavik::qt
