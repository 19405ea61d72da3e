/*
 * Plays local video files by the engine clock: nothing advances a stream, its position is worked
 * out from the clock whenever it is asked for, and current_image() fetches the frame for it.
 * play() opens the file, starts its sound in the mixer, schedules the end and queues its reports.
 * A generation number, raised by play() and close(), ties each queued report to the playback that
 * made it.
 */
#include "tavik/qt/media/offline_video.h"

#include <QFileInfo>

#include "tavik/qt/media/audio_decode.h"

namespace tavik::qt {

OfflineVideoStream::OfflineVideoStream(QtHost& host, tavik::Clock& clock, int id)
    : host_(&host), clock_(clock), id_(id) {}

// The end task holds a bare pointer to this stream, so it must not outlive it.
OfflineVideoStream::~OfflineVideoStream() {
    cancel_end();
    stop_sound();
}

void OfflineVideoStream::stop_sound() {
    if (voice_ && host_) host_->mixer().stop(voice_);
    voice_ = 0;
}

void OfflineVideoStream::notify(VideoEvent e) {
    if (host_ && host_->observer()) host_->observer()->video_event(id_, e);
}

void OfflineVideoStream::report(VideoStatus s) {
    const int gen = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, gen, s] {
            // Drops a report queued before a later play() or close(), which would otherwise
            // release the new playback's pending mark.
            if (gen != generation_) return;
            if (s == VideoStatus::BufferFull || s == VideoStatus::Failed) pending_.release();
            // Called through a copy, so a callback may set another one while it runs.
            if (auto fn = status_fn_) fn(s);
        },
        Qt::QueuedConnection);
}

void OfflineVideoStream::play(const std::string& address) {
    ++generation_;
    closed_ = false;
    cancel_end();
    stop_sound();
    notify(VideoEvent::Play);
    playing_ = false;
    played_ = 0;
    if (!host_) return;
    pending_ = QtHost::PendingMark(host_.data());
    const ResolvedAddress where = host_->resolve(address);
    QString error;
    if (!where.ok() || where.local_file.isEmpty()) {
        error = where.ok() ? QStringLiteral("only local files are read offline") : where.error;
    } else {
        if (frames_.open(where.local_file, error) && host_->decodes_ahead()) frames_.decode_ahead();
    }
    if (!error.isEmpty()) {
        bytes_total_ = 0;
        host_->log("video " + std::to_string(id_) + ": cannot open " + address + " (" +
                   error.toStdString() + ")");
        report(VideoStatus::Failed);
        return;
    }
    bytes_total_ = QFileInfo(where.local_file).size();
    // Replaying the same file reuses its sound. The name is stored before decoding, so a file
    // without a sound track is not tried again either.
    if (sound_of_ != where.local_file) {
        std::string why;
        sound_of_ = where.local_file;
        sound_ = decode_audio_file(where.local_file.toStdString(), why);
        if (!sound_ && why != "no sound track")
            host_->log("video " + std::to_string(id_) + ": its sound cannot be played (" + why +
                       ")");
    }
    if (sound_) voice_ = host_->mixer().play(sound_);
    playing_ = true;
    resumed_at_ = clock_.now();
    schedule_end();
    VideoMetadata md;
    md.duration_seconds = frames_.duration_seconds();
    md.width = frames_.size().width();
    md.height = frames_.size().height();
    report(VideoStatus::Started);
    const int gen = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, gen, md] {
            if (gen != generation_) return;
            if (auto fn = metadata_fn_) fn(md);
        },
        Qt::QueuedConnection);
    report(VideoStatus::BufferFull);
}

double OfflineVideoStream::position() const {
    // With 4 s played before a resume at clock time 20, the position at 23 is 7 s.
    return playing_ ? played_ + (clock_.now() - resumed_at_) : played_;
}

void OfflineVideoStream::pause() {
    notify(VideoEvent::Pause);
    if (!playing_) return;
    // Taken while playing_ is still true, since position() leaves out the time since resumed_at_
    // otherwise.
    played_ = position();
    playing_ = false;
    cancel_end();
    if (voice_ && host_) host_->mixer().set_paused(voice_, true);
}

void OfflineVideoStream::resume() {
    notify(VideoEvent::Resume);
    // A second resume() must not move resumed_at_, or the time played since the first would be
    // lost.
    if (playing_ || !frames_.is_open()) return;
    playing_ = true;
    resumed_at_ = clock_.now();
    schedule_end();
    if (voice_ && host_) host_->mixer().set_paused(voice_, false);
}

void OfflineVideoStream::close() {
    if (closed_) return;
    closed_ = true;
    notify(VideoEvent::Close);
    ++generation_;
    cancel_end();
    // The new generation silences the queued BufferFull or Failed that would have released this.
    pending_.release();
    playing_ = false;
    stop_sound();
    frames_.close();
}

void OfflineVideoStream::schedule_end() {
    const double length = frames_.duration_seconds();
    if (length <= 0) return;
    // A 10 s video resumed at clock time 20 with 4 s played ends at 26. An unknown length (zero or
    // less) gets no end and no Stopped.
    end_task_ = clock_.schedule_at(resumed_at_ + (length - played_), [this] {
        end_task_ = 0;
        report(VideoStatus::Stopped);
    });
}

void OfflineVideoStream::cancel_end() {
    if (end_task_) clock_.cancel(end_task_);
    end_task_ = 0;
}

QImage OfflineVideoStream::current_image() const {
    return frames_.frame_at(position());
}

VideoStreamPtr OfflineQtHost::open_video_stream() {
    const int id = next_id_++;
    auto stream = std::make_shared<OfflineVideoStream>(*this, clock_, id);
    if (observer()) observer()->video_event(id, VideoEvent::Open);
    return stream;
}

}  // namespace tavik::qt
