// A progressive video stream over QMediaPlayer and a QVideoSink. The renderer draws
// current_image(); the engine gets metadata and status reports on the host's thread. The
// player's own sound is off: the video's sound track is decoded once with FFmpeg and played
// through the host's mixer, from the start at each play(), heard from the buffer-full report
// unless the engine pauses the stream there, held by pause(), gone at close().
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QVideoFrame>

#include "tavik/host.h"
#include "tavik/qt/media/audio_mixer.h"
#include "tavik/qt/media/live_frames.h"
#include "tavik/qt/qt_host.h"
#include "tavik/qt/render/pixel_sources.h"

class QMediaPlayer;
class QVideoSink;

namespace tavik::qt {

// Status reports: Started when playback starts; then the metadata (once per play(), before the
// buffer report) and BufferFull when the player has buffered the media (for a local file the
// player's buffer progress stays 0, so its BufferedMedia status is the report); Stopped at the
// end; Failed when the address is refused or the media cannot be played. BufferEmpty when the
// player stalls.
class QtVideoStream : public QObject, public tavik::VideoStream, public VideoPicture {
    Q_OBJECT
  public:
    QtVideoStream(QtHost& host, int id);
    ~QtVideoStream() override;

    int id() const override { return id_; }
    void set_buffer_time(double seconds) override { buffer_time_ = seconds; }
    double buffer_time() const override { return buffer_time_; }
    void play(const std::string& address) override;
    void pause() override;
    void resume() override;
    void close() override;
    std::int64_t bytes_loaded() const override;
    std::int64_t bytes_total() const override { return bytes_total_; }
    void on_metadata(std::function<void(const VideoMetadata&)> fn) override {
        metadata_fn_ = std::move(fn);
    }
    void on_status(std::function<void(VideoStatus)> fn) override { status_fn_ = std::move(fn); }

    // The newest frame converted so far (off this thread, see live_frames.h); null before the
    // first.
    QImage current_image() const override;
    bool closed() const { return closed_; }
    QMediaPlayer* player() const { return player_; }
    // The voice of the video's sound in the host's mixer (0 when none plays).
    AudioMixer::VoiceId sound_voice() const { return voice_; }

  private:
    void ensure_player();
    void report(VideoStatus s);
    void send_metadata();
    void media_status(int status);
    void notify(VideoEvent e);
    void start_sound(const ResolvedAddress& where);
    void stop_sound();
    void unmute_sound();

    QPointer<QtHost> host_;
    int id_;
    double buffer_time_ = 0.1;
    QMediaPlayer* player_ = nullptr;
    QVideoSink* sink_ = nullptr;
    AudioMixer::VoiceId voice_ = 0;
    PcmPtr sound_;   // the decoded sound track of `sound_of_`
    QUrl sound_of_;  // the media whose sound is decoded or being decoded
    bool sound_pending_ = false;
    bool paused_ = false;
    QtHost::PendingMark sound_mark_;  // held while the sound track decodes
    LiveFrames frames_;
    std::function<void(const VideoMetadata&)> metadata_fn_;
    std::function<void(VideoStatus)> status_fn_;
    bool metadata_sent_ = false;
    bool buffer_full_sent_ = false;
    bool started_sent_ = false;
    bool failed_sent_ = false;
    bool local_ = false;
    bool loaded_ = false;
    bool closed_ = false;
    std::int64_t bytes_total_ = 0;
    // Held from play() to the first buffer-full, end or failure report.
    QtHost::PendingMark pending_;
    // Bumped by every play() and close(), so reports queued for an earlier one are dropped.
    int generation_ = 0;
};

}  // namespace tavik::qt
