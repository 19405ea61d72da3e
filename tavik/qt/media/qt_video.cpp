#include "tavik/qt/media/qt_video.h"

#include <QFileInfo>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QRunnable>
#include <QSize>
#include <QVideoSink>

#include "tavik/qt/media/audio_decode.h"

namespace tavik::qt {

QtVideoStream::QtVideoStream(QtHost& host, int id) : host_(&host), id_(id) {}

QtVideoStream::~QtVideoStream() {
    stop_sound();
    if (player_) player_->stop();
}

void QtVideoStream::notify(VideoEvent e) {
    if (host_ && host_->observer()) host_->observer()->video_event(id_, e);
}

void QtVideoStream::ensure_player() {
    if (player_) return;
    player_ = new QMediaPlayer(this);
    sink_ = new QVideoSink(this);
    // No audio output: the player plays no sound of its own (the mixer plays it).
    player_->setVideoOutput(sink_);
    connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) {
        if (!closed_) frames_.offer(f);
    });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus st) { media_status(st); });
    connect(player_, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState st) {
                if (st == QMediaPlayer::PlayingState && !started_sent_) {
                    started_sent_ = true;
                    report(VideoStatus::Started);
                }
            });
    connect(player_, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        if (ms > 0 && loaded_) send_metadata();
    });
    connect(player_, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error err, const QString& text) {
                // The backend may raise several errors for one bad file: the first is the report.
                if (err == QMediaPlayer::NoError || failed_sent_) return;
                if (host_) host_->log("video " + std::to_string(id_) + ": " + text.toStdString());
                report(VideoStatus::Failed);
            });
}

void QtVideoStream::media_status(int status) {
    switch (static_cast<QMediaPlayer::MediaStatus>(status)) {
        case QMediaPlayer::LoadedMedia:
            loaded_ = true;
            if (player_->duration() > 0) send_metadata();
            break;
        case QMediaPlayer::BufferedMedia:
            loaded_ = true;
            send_metadata();
            if (!buffer_full_sent_) {
                buffer_full_sent_ = true;
                report(VideoStatus::BufferFull);
            }
            break;
        case QMediaPlayer::StalledMedia:
            report(VideoStatus::BufferEmpty);
            break;
        case QMediaPlayer::EndOfMedia:
            report(VideoStatus::Stopped);
            break;
        case QMediaPlayer::InvalidMedia:
            if (!failed_sent_) report(VideoStatus::Failed);
            break;
        default:
            break;
    }
}

void QtVideoStream::send_metadata() {
    if (metadata_sent_) return;
    metadata_sent_ = true;
    VideoMetadata md;
    md.duration_seconds = player_ ? player_->duration() / 1000.0 : 0;
    if (player_) {
        const QSize res = player_->metaData().value(QMediaMetaData::Resolution).toSize();
        md.width = res.width();
        md.height = res.height();
    }
    const int gen = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, gen, md] {
            if (gen != generation_ || closed_) return;
            if (auto fn = metadata_fn_) fn(md);
        },
        Qt::QueuedConnection);
}

void QtVideoStream::report(VideoStatus s) {
    if (s == VideoStatus::Failed) failed_sent_ = true;
    const int gen = generation_;
    // Queued, so no report ever runs inside the engine's own call, and in the order raised.
    QMetaObject::invokeMethod(
        this,
        [this, gen, s] {
            if (gen != generation_ || closed_) return;
            if (s == VideoStatus::BufferFull || s == VideoStatus::Stopped ||
                s == VideoStatus::Failed)
                pending_.release();
            QPointer<QtVideoStream> self(this);
            if (auto fn = status_fn_) fn(s);
            // The sound is heard once the engine has seen the buffer full and not paused the
            // stream there (the pre-fetch does), so a pre-fetched video makes no sound.
            if (self && s == VideoStatus::BufferFull) self->unmute_sound();
        },
        Qt::QueuedConnection);
}

void QtVideoStream::play(const std::string& address) {
    ++generation_;
    closed_ = false;
    metadata_sent_ = buffer_full_sent_ = started_sent_ = failed_sent_ = false;
    notify(VideoEvent::Play);
    paused_ = false;
    stop_sound();
    if (!host_) return;
    pending_ = QtHost::PendingMark(host_.data());
    const ResolvedAddress where = host_->resolve(address);
    local_ = !where.local_file.isEmpty();
    if (!where.ok() || (local_ && !QFileInfo(where.local_file).isFile())) {
        host_->log("video " + std::to_string(id_) + ": cannot open " + address);
        bytes_total_ = 0;
        report(VideoStatus::Failed);
        return;
    }
    bytes_total_ = local_ ? QFileInfo(where.local_file).size() : 0;
    start_sound(where);
    ensure_player();
    const auto st = player_->mediaStatus();
    if (player_->source() == where.url &&
        (st == QMediaPlayer::LoadedMedia || st == QMediaPlayer::BufferedMedia ||
         st == QMediaPlayer::EndOfMedia)) {
        // Already open (a stream the pre-fetch left paused): play it again from its start. The
        // player's status does not change, so report what a fresh open would.
        player_->setPosition(0);
        player_->play();
        send_metadata();
        buffer_full_sent_ = true;
        report(VideoStatus::BufferFull);
        return;
    }
    loaded_ = false;
    player_->setSource(where.url);
    player_->play();
}

void QtVideoStream::pause() {
    notify(VideoEvent::Pause);
    paused_ = true;
    if (player_) player_->pause();
    if (host_ && voice_) host_->mixer().set_paused(voice_, true);
}

void QtVideoStream::resume() {
    notify(VideoEvent::Resume);
    paused_ = false;
    if (player_) player_->play();
    if (host_ && voice_) host_->mixer().set_paused(voice_, false);
    unmute_sound();
}

void QtVideoStream::unmute_sound() {
    if (host_ && voice_ && !paused_) host_->mixer().set_volume(voice_, 1);
}

void QtVideoStream::start_sound(const ResolvedAddress& where) {
    stop_sound();
    if (!host_) return;
    if (sound_of_ == where.url && !sound_pending_) {
        if (!sound_) return;  // the media has no sound track
        voice_ = host_->mixer().play(sound_, 0, 1, 0);
        host_->start_sound_output();
        return;
    }
    // The voice starts now, muted until the buffer is full, and keeps time silently until the
    // track is decoded, so the sound stays in step with the pictures whenever it arrives.
    voice_ = host_->mixer().play(nullptr, 0, 1, 0);
    host_->start_sound_output();
    if (sound_of_ == where.url) return;  // already being decoded
    sound_of_ = where.url;
    sound_ = nullptr;
    sound_pending_ = true;
    sound_mark_ = QtHost::PendingMark(host_.data());
    const std::string source = where.local_file.isEmpty() ? where.url.toString().toStdString()
                                                          : where.local_file.toStdString();
    QPointer<QtVideoStream> self(this);
    QtHost* host = host_.data();
    const QUrl url = where.url;
    // The host waits for its decoders before it goes, so `host` outlives the job.
    host->decoders()->start(QRunnable::create([host, self, url, source] {
        std::string error;
        PcmPtr pcm = decode_audio_file(source, error);
        QMetaObject::invokeMethod(
            host,
            [self, url, pcm = std::move(pcm), error] {
                if (!self || self->sound_of_ != url || !self->sound_pending_) return;
                self->sound_ = pcm;
                self->sound_pending_ = false;
                if (!pcm && error != "no sound track" && self->host_)
                    self->host_->log("video " + std::to_string(self->id_) +
                                     ": its sound cannot be played (" + error + ")");
                if (self->voice_ && self->host_) {
                    if (pcm)
                        self->host_->mixer().set_pcm(self->voice_, pcm);
                    else
                        self->stop_sound();
                }
                self->sound_mark_.release();
            },
            Qt::QueuedConnection);
    }));
}

void QtVideoStream::stop_sound() {
    if (voice_ && host_) host_->mixer().stop(voice_);
    voice_ = 0;
}

void QtVideoStream::close() {
    if (closed_) return;
    notify(VideoEvent::Close);
    ++generation_;
    closed_ = true;
    pending_.release();
    sound_mark_.release();
    stop_sound();
    if (player_) {
        player_->stop();
        player_->setSource(QUrl());
    }
    frames_.clear();
    loaded_ = false;
}

std::int64_t QtVideoStream::bytes_loaded() const {
    // A local file is all there once the player has opened it.
    return local_ && loaded_ ? bytes_total_ : 0;
}

QImage QtVideoStream::current_image() const {
    return frames_.latest();
}

VideoStreamPtr QtHost::open_video_stream() {
    const int id = next_video_id_++;
    auto stream = std::make_shared<QtVideoStream>(*this, id);
    if (observer_) observer_->video_event(id, VideoEvent::Open);
    return stream;
}

}  // namespace tavik::qt
