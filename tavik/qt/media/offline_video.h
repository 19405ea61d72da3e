// Video for offline rendering: streams decoded through FFmpeg at the engine clock's time, so a
// show rendered twice gives the same pictures, however long each frame takes to draw.
#pragma once

#include <QObject>
#include <functional>
#include <string>

#include "tavik/anim/clock.h"
#include "tavik/host.h"
#include "tavik/qt/media/video_frames.h"
#include "tavik/qt/qt_host.h"
#include "tavik/qt/render/pixel_sources.h"

namespace tavik::qt {

// A stream whose position is the virtual time it has played: from play() (at its start) on,
// paused by pause() and going on after resume(). Reports, queued on the host's thread as the live
// stream's are: Started, the metadata and BufferFull once the file is open (the host counts the
// stream as pending until then), Failed when it cannot be opened, Stopped when its position
// reaches the end. Its sound track, decoded when it is opened, plays in the host's mixer from the
// same moment, paused and resumed with the pictures.
class OfflineVideoStream : public QObject, public tavik::VideoStream, public VideoPicture {
    Q_OBJECT
  public:
    OfflineVideoStream(QtHost& host, tavik::Clock& clock, int id);
    ~OfflineVideoStream() override;

    int id() const override { return id_; }
    void set_buffer_time(double seconds) override { buffer_time_ = seconds; }
    double buffer_time() const override { return buffer_time_; }
    void play(const std::string& address) override;
    void pause() override;
    void resume() override;
    void close() override;
    std::int64_t bytes_loaded() const override { return frames_.is_open() ? bytes_total_ : 0; }
    std::int64_t bytes_total() const override { return bytes_total_; }
    void on_metadata(std::function<void(const VideoMetadata&)> fn) override {
        metadata_fn_ = std::move(fn);
    }
    void on_status(std::function<void(VideoStatus)> fn) override { status_fn_ = std::move(fn); }

    QImage current_image() const override;
    // Seconds of the video played by the clock's current time.
    double position() const;

  private:
    void report(VideoStatus s);
    void notify(VideoEvent e);
    void schedule_end();
    void cancel_end();
    void stop_sound();

    QPointer<QtHost> host_;
    tavik::Clock& clock_;
    int id_;
    double buffer_time_ = 0.1;
    mutable VideoFrames frames_;
    std::int64_t bytes_total_ = 0;
    bool playing_ = false;
    bool closed_ = false;
    double played_ = 0;      // position when last paused
    double resumed_at_ = 0;  // clock time of the last play() or resume()
    tavik::Clock::TaskId end_task_ = 0;
    QString sound_of_;  // the file whose sound track `sound_` is
    PcmPtr sound_;      // null when it has none
    AudioMixer::VoiceId voice_ = 0;
    std::function<void(const VideoMetadata&)> metadata_fn_;
    std::function<void(VideoStatus)> status_fn_;
    QtHost::PendingMark pending_;
    int generation_ = 0;
};

// The Qt host with offline video: everything else (loads, text, sound reports) as QtHost.
class OfflineQtHost : public QtHost {
  public:
    explicit OfflineQtHost(tavik::Clock& clock) : clock_(clock) {}
    VideoStreamPtr open_video_stream() override;

  private:
    tavik::Clock& clock_;
    int next_id_ = 1;
};

}  // namespace tavik::qt
