#include "tavik/qt/media/video_frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <limits>

namespace tavik::qt {

namespace {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

QString av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

constexpr double NO_TIME = -std::numeric_limits<double>::infinity();

}  // namespace

struct VideoFrames::Codec {
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecCloser> decoder;
    std::unique_ptr<SwsContext, ScaleFree> scaler;
    std::unique_ptr<AVFrame, FrameFree> shown{av_frame_alloc()};  // the frame on show
    std::unique_ptr<AVFrame, FrameFree> ahead{av_frame_alloc()};  // the one after it, if read
    std::unique_ptr<AVPacket, PacketFree> packet{av_packet_alloc()};
    int stream = -1;
    double time_base = 0;
    double shown_time = NO_TIME;
    double ahead_time = NO_TIME;
    bool have_shown = false, have_ahead = false, ended = false;
    long long shown_count = 0;  // frames shown since the start
    QImage image;               // `shown` converted, null when stale
    QString file;

    double time_of(const AVFrame* f) const {
        const std::int64_t pts = f->best_effort_timestamp;
        return pts == AV_NOPTS_VALUE ? 0 : pts * time_base;
    }

    // Decodes the next frame into `ahead`; false at the end or on an error that ends the stream.
    bool read_ahead() {
        for (;;) {
            const int got = avcodec_receive_frame(decoder.get(), ahead.get());
            if (got == 0) {
                ahead_time = time_of(ahead.get());
                have_ahead = true;
                return true;
            }
            if (got == AVERROR_EOF || ended) return false;
            if (got != AVERROR(EAGAIN)) return false;
            const int r = av_read_frame(format.get(), packet.get());
            if (r < 0) {
                ended = true;
                avcodec_send_packet(decoder.get(), nullptr);  // drain the decoder
                continue;
            }
            if (packet->stream_index == stream) avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
        }
    }

    void rewind() {
        av_seek_frame(format.get(), stream, std::numeric_limits<std::int64_t>::min(),
                      AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(decoder.get());
        have_shown = have_ahead = ended = false;
        shown_count = 0;
        shown_time = ahead_time = NO_TIME;
        image = QImage();
    }

    QImage convert() {
        AVFrame* f = shown.get();
        scaler.reset(sws_getCachedContext(
            scaler.release(), f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
            f->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!scaler) return {};
        QImage out(f->width, f->height, QImage::Format_RGB32);
        if (out.isNull()) return {};
        uint8_t* planes[4] = {out.bits(), nullptr, nullptr, nullptr};
        int strides[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
        sws_scale(scaler.get(), f->data, f->linesize, 0, f->height, planes, strides);
        return out;
    }
};

VideoFrames::VideoFrames() = default;
VideoFrames::~VideoFrames() = default;

bool VideoFrames::is_open() const {
    return codec_ != nullptr;
}

void VideoFrames::close() {
    codec_.reset();
}

bool VideoFrames::open(const QString& file, QString& error) {
    close();
    auto c = std::make_unique<Codec>();
    c->file = file;
    AVFormatContext* fmt = nullptr;
    const QByteArray name = file.toLocal8Bit();
    if (const int r = avformat_open_input(&fmt, name.constData(), nullptr, nullptr); r < 0) {
        error = QStringLiteral("cannot open %1: %2").arg(file, av_text(r));
        return false;
    }
    c->format.reset(fmt);
    if (const int r = avformat_find_stream_info(fmt, nullptr); r < 0) {
        error = QStringLiteral("cannot read %1: %2").arg(file, av_text(r));
        return false;
    }
    const AVCodec* codec = nullptr;
    c->stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (c->stream < 0 || !codec) {
        error = QStringLiteral("%1 holds no video that can be decoded").arg(file);
        return false;
    }
    const AVStream* st = fmt->streams[c->stream];
    c->time_base = av_q2d(st->time_base);
    c->decoder.reset(avcodec_alloc_context3(codec));
    if (!c->decoder || avcodec_parameters_to_context(c->decoder.get(), st->codecpar) < 0) {
        error = QStringLiteral("cannot decode %1").arg(file);
        return false;
    }
    // Frame threads keep the output identical; they only hide decoding latency.
    c->decoder->thread_count = 0;
    if (const int r = avcodec_open2(c->decoder.get(), codec, nullptr); r < 0) {
        error = QStringLiteral("cannot decode %1: %2").arg(file, av_text(r));
        return false;
    }
    codec_ = std::move(c);
    return true;
}

double VideoFrames::duration_seconds() const {
    if (!codec_) return 0;
    const AVFormatContext* fmt = codec_->format.get();
    const AVStream* st = fmt->streams[codec_->stream];
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) return st->duration * codec_->time_base;
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        return fmt->duration / double(AV_TIME_BASE);
    return 0;
}

QSize VideoFrames::size() const {
    if (!codec_) return {};
    const AVCodecParameters* p = codec_->format->streams[codec_->stream]->codecpar;
    return QSize(p->width, p->height);
}

QImage VideoFrames::frame_at(double seconds) {
    if (!codec_) return {};
    Codec& c = *codec_;
    if (c.shown_count > 1 && seconds < c.shown_time - 1e-9) c.rewind();
    if (!c.have_ahead && !c.read_ahead()) {
        if (!c.have_shown) return {};
    }
    // Step forward while the next frame is due; the first frame is shown from time 0.
    while (c.have_ahead && (!c.have_shown || c.ahead_time <= seconds + 1e-9)) {
        std::swap(c.shown, c.ahead);
        c.shown_time = c.ahead_time;
        c.have_shown = true;
        ++c.shown_count;
        c.have_ahead = false;
        c.image = QImage();
        if (!c.read_ahead()) break;
    }
    if (c.image.isNull() && c.have_shown) c.image = c.convert();
    return c.image;
}

}  // namespace tavik::qt
