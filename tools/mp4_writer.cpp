#include "mp4_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include <libyuv/convert_from_argb.h>

namespace vimbrel::render {

namespace {

QString av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Frames waiting for the encoder: enough to ride out an uneven frame, few enough to bound memory.
constexpr std::size_t MAX_QUEUED = 4;

struct End {};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Picture = std::unique_ptr<AVFrame, FrameFree>;
using Work = std::variant<Picture, std::vector<float>, End>;
// What the caller hands over, in its order: a frame still to convert, sound, the end.
using Input = std::variant<QImage, std::vector<float>, End>;

}  // namespace

struct Mp4Writer::Impl {
    EncodeSettings settings;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* video_stream = nullptr;
    AVStream* audio_stream = nullptr;
    AVFrame* pcm = nullptr;
    AVPacket* packet = nullptr;
    std::int64_t frames = 0;
    std::int64_t samples = 0;
    std::vector<float> pending_audio;  // interleaved, less than one encoder frame
    bool file_open = false;

    std::thread worker;     // encodes and writes
    std::thread converter;  // turns the caller's frames into the encoder's pixels
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Work> queue;
    std::deque<Input> inbox;     // for the converter, under `mutex`
    bool converting = false;     // the converter still reads a frame of the caller's, under `mutex`
    std::vector<Picture> spare;  // encoded pictures for the next conversions, under `mutex`
    QString error;               // the first failure, under `mutex`
    std::atomic<bool> failed{false};

    ~Impl() {
        if (worker.joinable()) {
            {
                // Abandoned: what is queued is dropped, and both threads stop at the end marks.
                std::lock_guard lock(mutex);
                failed = true;
                inbox.clear();
                inbox.emplace_back(End{});
                queue.clear();
                queue.emplace_back(End{});
            }
            changed.notify_all();
            if (converter.joinable()) converter.join();
            worker.join();
        }
        av_frame_free(&pcm);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            if (file_open) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    void fail(const QString& why) {
        {
            std::lock_guard lock(mutex);
            if (!failed) error = why;
            failed = true;
        }
        changed.notify_all();
    }

    bool drain(AVCodecContext* ctx, AVStream* stream) {
        for (;;) {
            const int r = avcodec_receive_packet(ctx, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) {
                fail(QStringLiteral("encoding failed: %1").arg(av_text(r)));
                return false;
            }
            // Every picture lasts one frame; the muxer would otherwise give the last none.
            if (ctx == video && packet->duration <= 0) packet->duration = 1;
            av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (const int w = av_interleaved_write_frame(format, packet); w < 0) {
                fail(QStringLiteral("cannot write the file: %1").arg(av_text(w)));
                return false;
            }
        }
    }

    // Converts a frame to the encoder's pixels, on the converter's thread, so that the
    // conversion of one frame overlaps the drawing of the next and the encoding of the last.
    Picture convert(const QImage& image, QString& why) {
        const QImage rgb = image.format() == QImage::Format_RGB32 ||
                                   image.format() == QImage::Format_ARGB32 ||
                                   image.format() == QImage::Format_ARGB32_Premultiplied
                               ? image
                               : image.convertToFormat(QImage::Format_RGB32);
        if (rgb.width() != settings.width || rgb.height() != settings.height) {
            why = QStringLiteral("a frame of the wrong size");
            return nullptr;
        }
        Picture yuv;
        {
            std::lock_guard lock(mutex);
            if (!spare.empty()) {
                yuv = std::move(spare.back());
                spare.pop_back();
            }
        }
        if (yuv && av_frame_make_writable(yuv.get()) < 0) yuv.reset();
        if (!yuv) yuv.reset(av_frame_alloc());
        if (yuv && !yuv->data[0]) {
            yuv->format = AV_PIX_FMT_YUV420P;
            yuv->width = settings.width;
            yuv->height = settings.height;
        }
        if (!yuv || (!yuv->data[0] && av_frame_get_buffer(yuv.get(), 0) < 0)) {
            why = QStringLiteral("out of memory");
            return nullptr;
        }
        // BT.601 in video range, each chroma sample the mean of its 2x2 pixels: what the stream
        // is tagged with. (QImage's RGB32 is libyuv's ARGB: B, G, R, A bytes in memory.)
        if (libyuv::ARGBToI420(rgb.constBits(), static_cast<int>(rgb.bytesPerLine()), yuv->data[0],
                               yuv->linesize[0], yuv->data[1], yuv->linesize[1], yuv->data[2],
                               yuv->linesize[2], rgb.width(), rgb.height()) != 0) {
            why = QStringLiteral("cannot convert a frame");
            return nullptr;
        }
        return yuv;
    }

    bool encode_frame(AVFrame* yuv) {
        yuv->pts = frames++;
        if (const int r = avcodec_send_frame(video, yuv); r < 0) {
            fail(QStringLiteral("encoding failed: %1").arg(av_text(r)));
            return false;
        }
        return drain(video, video_stream);
    }

    // Sends `count` samples of pending_audio (count <= frame size) as one encoder frame.
    bool encode_pcm(int count) {
        if (av_frame_make_writable(pcm) < 0) {
            fail(QStringLiteral("out of memory"));
            return false;
        }
        pcm->nb_samples = count;
        auto* left = reinterpret_cast<float*>(pcm->data[0]);
        auto* right = reinterpret_cast<float*>(pcm->data[1]);
        for (int i = 0; i < count; ++i) {
            left[i] = pending_audio[2 * i];
            right[i] = pending_audio[2 * i + 1];
        }
        pending_audio.erase(pending_audio.begin(), pending_audio.begin() + 2 * count);
        pcm->pts = samples;
        samples += count;
        if (const int r = avcodec_send_frame(audio, pcm); r < 0) {
            fail(QStringLiteral("encoding the sound failed: %1").arg(av_text(r)));
            return false;
        }
        return drain(audio, audio_stream);
    }

    bool encode_audio(const std::vector<float>& more) {
        if (!audio) return true;
        pending_audio.insert(pending_audio.end(), more.begin(), more.end());
        const int size = audio->frame_size;
        while (pending_audio.size() >= std::size_t(2 * size))
            if (!encode_pcm(size)) return false;
        return true;
    }

    void run() {
        for (;;) {
            Work work;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !queue.empty(); });
                work = std::move(queue.front());
                queue.pop_front();
            }
            changed.notify_all();
            if (std::holds_alternative<End>(work)) return;
            if (failed) continue;
            if (auto* picture = std::get_if<Picture>(&work)) {
                encode_frame(picture->get());
                // The encoder has its own copy now: the pixels serve the next conversion.
                std::lock_guard lock(mutex);
                spare.push_back(std::move(*picture));
            } else
                encode_audio(std::get<std::vector<float>>(work));
        }
    }

    // Takes the caller's frames and sound in order, converts the frames, and passes all on to
    // the encoder in the same order (so the file is the same as when converted in turn).
    void convert_run() {
        for (;;) {
            Input input;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !inbox.empty(); });
                input = std::move(inbox.front());
                inbox.pop_front();
                converting = std::holds_alternative<QImage>(input);
            }
            if (std::holds_alternative<End>(input)) {
                // Past any limit and any failure: the encoder must see its end.
                {
                    std::lock_guard lock(mutex);
                    queue.emplace_back(End{});
                }
                changed.notify_all();
                return;
            }
            if (auto* image = std::get_if<QImage>(&input)) {
                QString why;
                Picture picture = failed ? nullptr : convert(*image, why);
                // The caller's frame is let go before the caller hears it is free again.
                *image = QImage();
                {
                    std::lock_guard lock(mutex);
                    converting = false;
                }
                changed.notify_all();
                if (failed) continue;
                if (!picture)
                    fail(why);
                else
                    push(std::move(picture));
            } else if (!failed) {
                push(std::move(std::get<std::vector<float>>(input)));
            }
        }
    }

    // Hands a frame or sound to the converter. A frame waits until the last one has been
    // converted: the caller draws into at most two frames in turn.
    bool hand_over(Input input) {
        std::unique_lock lock(mutex);
        if (std::holds_alternative<QImage>(input))
            changed.wait(lock, [&] { return !converting_frames() || failed; });
        if (failed) return false;
        inbox.push_back(std::move(input));
        lock.unlock();
        changed.notify_all();
        return true;
    }

    // Under `mutex`.
    bool converting_frames() const {
        if (converting) return true;
        for (const Input& input : inbox)
            if (std::holds_alternative<QImage>(input)) return true;
        return false;
    }

    bool push(Work work) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return queue.size() < MAX_QUEUED || failed; });
        if (failed) return false;
        queue.push_back(std::move(work));
        lock.unlock();
        changed.notify_all();
        return true;
    }

    bool open_video(QString& why) {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) {
            why = QStringLiteral("this FFmpeg has no libx264 encoder");
            return false;
        }
        video = avcodec_alloc_context3(codec);
        video->width = settings.width;
        video->height = settings.height;
        video->time_base = AVRational{1, settings.fps};
        video->framerate = AVRational{settings.fps, 1};
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        video->colorspace = AVCOL_SPC_SMPTE170M;
        video->color_range = AVCOL_RANGE_MPEG;
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "preset", settings.preset.c_str(), 0);
        av_dict_set_int(&opts, "crf", settings.crf, 0);
        const int r = avcodec_open2(video, codec, &opts);
        av_dict_free(&opts);
        if (r < 0) {
            why = QStringLiteral("cannot start the H.264 encoder (preset \"%1\"): %2")
                      .arg(QString::fromStdString(settings.preset), av_text(r));
            return false;
        }
        video_stream = avformat_new_stream(format, nullptr);
        avcodec_parameters_from_context(video_stream->codecpar, video);
        video_stream->time_base = video->time_base;
        return true;
    }

    bool open_audio(QString& why) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) {
            why = QStringLiteral("this FFmpeg has no AAC encoder");
            return false;
        }
        audio = avcodec_alloc_context3(codec);
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = AUDIO_RATE;
        audio->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        audio->bit_rate = 192000;
        audio->time_base = AVRational{1, AUDIO_RATE};
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (const int r = avcodec_open2(audio, codec, nullptr); r < 0) {
            why = QStringLiteral("cannot start the AAC encoder: %1").arg(av_text(r));
            return false;
        }
        audio_stream = avformat_new_stream(format, nullptr);
        avcodec_parameters_from_context(audio_stream->codecpar, audio);
        audio_stream->time_base = audio->time_base;
        pcm = av_frame_alloc();
        pcm->format = AV_SAMPLE_FMT_FLTP;
        pcm->sample_rate = AUDIO_RATE;
        pcm->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        pcm->nb_samples = audio->frame_size;
        if (av_frame_get_buffer(pcm, 0) < 0) {
            why = QStringLiteral("out of memory");
            return false;
        }
        return true;
    }
};

Mp4Writer::Mp4Writer() = default;
Mp4Writer::~Mp4Writer() = default;

bool Mp4Writer::open(const QString& path, const EncodeSettings& settings, QString& error) {
    impl_ = std::make_unique<Impl>();
    Impl& m = *impl_;
    m.settings = settings;
    const QByteArray name = path.toLocal8Bit();
    if (avformat_alloc_output_context2(&m.format, nullptr, "mp4", name.constData()) < 0) {
        error = QStringLiteral("cannot make an MP4 file");
        return false;
    }
    if (!m.open_video(error) || (settings.audio && !m.open_audio(error))) return false;
    if (const int r = avio_open(&m.format->pb, name.constData(), AVIO_FLAG_WRITE); r < 0) {
        error = QStringLiteral("cannot write %1: %2").arg(path, av_text(r));
        return false;
    }
    m.file_open = true;
    AVDictionary* opts = nullptr;
    // The index at the front: the file plays while it downloads.
    av_dict_set(&opts, "movflags", "+faststart", 0);
    const int r = avformat_write_header(m.format, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        error = QStringLiteral("cannot write %1: %2").arg(path, av_text(r));
        return false;
    }
    m.packet = av_packet_alloc();
    m.worker = std::thread([&m] { m.run(); });
    m.converter = std::thread([&m] { m.convert_run(); });
    return true;
}

bool Mp4Writer::add_frame(const QImage& frame) {
    if (!impl_ || !impl_->converter.joinable()) return false;
    return impl_->hand_over(frame);
}

bool Mp4Writer::add_audio(std::vector<float> samples) {
    return impl_ && impl_->converter.joinable() && impl_->hand_over(std::move(samples));
}

bool Mp4Writer::finish(QString& error) {
    if (!impl_ || !impl_->converter.joinable()) {
        error = QStringLiteral("the file was not opened");
        return false;
    }
    Impl& m = *impl_;
    {
        // The converter passes the end on to the encoder after everything before it.
        std::lock_guard lock(m.mutex);
        m.inbox.emplace_back(End{});
    }
    m.changed.notify_all();
    m.converter.join();
    m.worker.join();
    if (!m.failed) {
        // The last, shorter piece of sound, then both encoders' delayed packets.
        if (m.audio && !m.pending_audio.empty())
            m.encode_pcm(static_cast<int>(m.pending_audio.size() / 2));
        for (AVCodecContext* ctx : {m.video, m.audio}) {
            if (!ctx || m.failed) continue;
            avcodec_send_frame(ctx, nullptr);
            m.drain(ctx, ctx == m.video ? m.video_stream : m.audio_stream);
        }
    }
    if (!m.failed) {
        if (const int r = av_write_trailer(m.format); r < 0)
            m.fail(QStringLiteral("cannot finish the file: %1").arg(av_text(r)));
    }
    if (m.file_open) {
        if (avio_closep(&m.format->pb) < 0) m.fail(QStringLiteral("cannot close the file"));
        m.file_open = false;
    }
    if (m.failed) error = m.error;
    return !m.failed;
}

}  // namespace vimbrel::render
