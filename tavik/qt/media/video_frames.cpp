#include "tavik/qt/media/video_frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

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

// One decoded frame: its time and, once converted, its picture. `frame` holds the decoder's
// output until it is converted (frames decoded ahead are converted at once and let go). `spare`
// is the picture of an earlier frame, whose pixels the conversion reuses once no one else holds
// them: a frame's picture is several megabytes, and memory that large is mapped afresh each
// time (its pages faulted in again).
struct VideoFrames::Decoded {
    std::unique_ptr<AVFrame, FrameFree> frame{av_frame_alloc()};
    double time = NO_TIME;
    QImage image, spare;
};

// A thread that keeps up to `depth` frames after the one taken last decoded and converted, in
// order. While it runs, the codec is its own.
class VideoFrames::Ahead {
  public:
    Ahead(Codec& codec, std::size_t depth) : codec_(codec), depth_(depth) {}
    ~Ahead() { stop(); }

    void start() {
        stop_ = ended_ = false;
        queue_.clear();
        thread_ = std::thread([this] { run(); });
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
        queue_.clear();
    }

    // The next frame, waiting for it if it is not decoded yet; false at the end.
    bool take(Decoded& out) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !queue_.empty() || ended_; });
        if (queue_.empty()) return false;
        // The picture `out` held goes back for a later frame's pixels.
        if (!out.image.isNull() && spares_.size() < 3) spares_.push_back(std::move(out.image));
        out = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        changed_.notify_all();
        return true;
    }

  private:
    void run();

    Codec& codec_;
    const std::size_t depth_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Decoded> queue_;
    std::vector<QImage> spares_;
    bool stop_ = false, ended_ = false;
};

struct VideoFrames::Codec {
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecCloser> decoder;
    std::unique_ptr<SwsContext, ScaleFree> scaler;
    std::unique_ptr<AVPacket, PacketFree> packet{av_packet_alloc()};
    int stream = -1;
    double time_base = 0;
    bool ended = false;

    double time_of(const AVFrame* f) const {
        const std::int64_t pts = f->best_effort_timestamp;
        return pts == AV_NOPTS_VALUE ? 0 : pts * time_base;
    }

    // Decodes the next frame into `out`; false at the end or on an error that ends the stream.
    bool next(Decoded& out) {
        if (!out.image.isNull()) out.spare = std::move(out.image);
        out.image = QImage();
        if (!out.frame) out.frame.reset(av_frame_alloc());
        if (!out.frame) return false;
        for (;;) {
            const int got = avcodec_receive_frame(decoder.get(), out.frame.get());
            if (got == 0) {
                out.time = time_of(out.frame.get());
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
        ended = false;
    }

    // `d.frame` converted into `d.image`, in `d.spare`'s pixels where they are free.
    void convert(Decoded& d) {
        d.image = convert(d.frame.get(), std::move(d.spare));
        d.spare = QImage();
    }

    // The frame's own matrix and range for its colours: swscale takes every frame for BT.601
    // at limited range unless told, and a phone's HD video is BT.709. Untagged video is taken as
    // players take it, BT.709 above 576 lines. Set only where the scaler has others (a context
    // made anew may have the address of the one it replaced).
    void use_colours_of(const AVFrame* f) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
        if (!d || (d->flags & AV_PIX_FMT_FLAG_RGB)) return;
        int space = f->height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        switch (f->colorspace) {
            case AVCOL_SPC_BT709:
                space = SWS_CS_ITU709;
                break;
            case AVCOL_SPC_BT470BG:
            case AVCOL_SPC_SMPTE170M:
                space = SWS_CS_ITU601;
                break;
            case AVCOL_SPC_SMPTE240M:
                space = SWS_CS_SMPTE240M;
                break;
            case AVCOL_SPC_FCC:
                space = SWS_CS_FCC;
                break;
            case AVCOL_SPC_BT2020_NCL:
            case AVCOL_SPC_BT2020_CL:
                space = SWS_CS_BT2020;
                break;
            default:
                break;
        }
        const AVPixelFormat pf = static_cast<AVPixelFormat>(f->format);
        const int full = f->color_range == AVCOL_RANGE_JPEG || pf == AV_PIX_FMT_YUVJ420P ||
                         pf == AV_PIX_FMT_YUVJ422P || pf == AV_PIX_FMT_YUVJ444P;
        const int* want = sws_getCoefficients(space);
        int *inv_table = nullptr, *table = nullptr;
        int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(scaler.get(), &inv_table, &src_range, &table, &dst_range,
                                     &brightness, &contrast, &saturation) >= 0 &&
            std::equal(want, want + 4, inv_table) && src_range == full && dst_range == 1)
            return;
        sws_setColorspaceDetails(scaler.get(), want, full, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 0, 1 << 16, 1 << 16);
    }

    QImage convert(const AVFrame* f, QImage reuse) {
        scaler.reset(sws_getCachedContext(
            scaler.release(), f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
            f->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!scaler) return {};
        use_colours_of(f);
        const bool free = !reuse.isNull() && reuse.isDetached() &&
                          reuse.size() == QSize(f->width, f->height) &&
                          reuse.format() == QImage::Format_RGB32;
        QImage out = free ? std::move(reuse) : QImage(f->width, f->height, QImage::Format_RGB32);
        if (out.isNull()) return {};
        uint8_t* planes[4] = {out.bits(), nullptr, nullptr, nullptr};
        int strides[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
        sws_scale(scaler.get(), f->data, f->linesize, 0, f->height, planes, strides);
        return out;
    }
};

void VideoFrames::Ahead::run() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || queue_.size() < depth_; });
            if (stop_) return;
        }
        Decoded d;
        const bool ok = codec_.next(d);
        if (ok) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!spares_.empty()) {
                    d.spare = std::move(spares_.back());
                    spares_.pop_back();
                }
            }
            codec_.convert(d);
            d.frame.reset();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (ok)
                queue_.push_back(std::move(d));
            else
                ended_ = true;
        }
        changed_.notify_all();
        if (!ok) return;
    }
}

VideoFrames::VideoFrames() = default;
VideoFrames::~VideoFrames() {
    close();
}

bool VideoFrames::is_open() const {
    return codec_ != nullptr;
}

void VideoFrames::close() {
    ahead_.reset();  // its thread ends before the codec goes
    codec_.reset();
    shown_.reset();
    next_.reset();
    have_shown_ = have_next_ = false;
    shown_count_ = 0;
    duration_ = 0;
    size_ = QSize();
}

bool VideoFrames::open(const QString& file, QString& error) {
    close();
    auto c = std::make_unique<Codec>();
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
    // Read once here: the demuxer is the decoding thread's while it runs.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        duration_ = st->duration * c->time_base;
    else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        duration_ = fmt->duration / double(AV_TIME_BASE);
    size_ = QSize(st->codecpar->width, st->codecpar->height);
    codec_ = std::move(c);
    shown_ = std::make_unique<Decoded>();
    next_ = std::make_unique<Decoded>();
    return true;
}

void VideoFrames::decode_ahead(int frames) {
    if (!codec_ || ahead_ || have_shown_ || have_next_ || frames < 1) return;
    ahead_ = std::make_unique<Ahead>(*codec_, static_cast<std::size_t>(frames));
    ahead_->start();
}

double VideoFrames::duration_seconds() const {
    return duration_;
}

QSize VideoFrames::size() const {
    return size_;
}

bool VideoFrames::take_next() {
    have_next_ = ahead_ ? ahead_->take(*next_) : codec_->next(*next_);
    return have_next_;
}

QImage VideoFrames::frame_at(double seconds) {
    if (!codec_) return {};
    if (shown_count_ > 1 && seconds < shown_->time - 1e-9) {
        if (ahead_) ahead_->stop();
        codec_->rewind();
        have_shown_ = have_next_ = false;
        shown_count_ = 0;
        if (ahead_) ahead_->start();
    }
    if (!have_next_ && !take_next()) {
        if (!have_shown_) return {};
    }
    // Step forward while the next frame is due; the first frame is shown from time 0.
    while (have_next_ && (!have_shown_ || next_->time <= seconds + 1e-9)) {
        std::swap(shown_, next_);
        have_shown_ = true;
        ++shown_count_;
        have_next_ = false;
        if (!take_next()) break;
    }
    if (!have_shown_) return {};
    // Frames decoded here are converted only when shown.
    if (shown_->image.isNull() && shown_->frame) codec_->convert(*shown_);
    return shown_->image;
}

}  // namespace tavik::qt
