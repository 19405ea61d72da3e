// Whole sound files and the channels that play them through QtMultimedia.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include "tavik/host.h"

class QMediaPlayer;
class QAudioOutput;
class QBuffer;

namespace tavik::qt {

class QtHost;

class QtSound : public tavik::Sound {
  public:
    QtSound(QByteArray bytes, std::string address)
        : bytes_(std::move(bytes)), address_(std::move(address)) {}
    // The file is not parsed, so its length is unknown.
    double length_seconds() const override { return 0; }
    const std::string& address() const override { return address_; }
    const QByteArray& bytes() const { return bytes_; }

  private:
    QByteArray bytes_;
    std::string address_;
};

// A playing sound. In a silent host it only reports to the observer. Destroying the channel
// stops its sound.
class QtSoundChannel : public QObject, public tavik::SoundChannel {
    Q_OBJECT
  public:
    QtSoundChannel(QtHost& host, std::shared_ptr<const QtSound> sound, double start_seconds,
                   int loops, double volume, int slot);
    ~QtSoundChannel() override;

    void set_volume(double volume, double pan = 0) override;
    void stop() override;

    int slot() const { return slot_; }
    double volume() const { return volume_; }
    bool stopped() const { return stopped_; }
    // Null in a silent host.
    QMediaPlayer* player() const { return player_; }

  private:
    QPointer<QtHost> host_;
    std::shared_ptr<const QtSound> sound_;
    int slot_;
    double volume_;
    bool stopped_ = false;
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* output_ = nullptr;
    QBuffer* buffer_ = nullptr;
};

}  // namespace tavik::qt
