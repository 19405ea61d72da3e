#include "tavik/qt/media/audio_decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace tavik::qt {

namespace {

std::string av_error(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// A broken file makes the decoder complain once per frame; failures are reported by the caller.
void quiet_libraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// Reading a file held in memory through FFmpeg's I/O.
struct MemoryReader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;

    static int read(void* opaque, std::uint8_t* buf, int size) {
        auto* r = static_cast<MemoryReader*>(opaque);
        const std::size_t left = r->bytes->size() - r->at;
        if (left == 0) return AVERROR_EOF;
        const std::size_t n = std::min(left, static_cast<std::size_t>(size));
        std::memcpy(buf, r->bytes->data() + r->at, n);
        r->at += n;
        return static_cast<int>(n);
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* r = static_cast<MemoryReader*>(opaque);
        const auto size = static_cast<std::int64_t>(r->bytes->size());
        if (whence & AVSEEK_SIZE) return size;
        std::int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET:
                break;
            case SEEK_CUR:
                base = static_cast<std::int64_t>(r->at);
                break;
            case SEEK_END:
                base = size;
                break;
            default:
                return -1;
        }
        const std::int64_t to = base + offset;
        if (to < 0 || to > size) return -1;
        r->at = static_cast<std::size_t>(to);
        return to;
    }
};

// Everything one decode holds, freed in one place whatever way it ends.
struct Session {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

    ~Session() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

// Decodes the opened `s.format`'s best sound track.
PcmPtr decode_opened(Session& s, std::string& error) {
    int rc = avformat_find_stream_info(s.format, nullptr);
    if (rc < 0) {
        error = "cannot read the stream: " + av_error(rc);
        return nullptr;
    }
    const AVCodec* decoder = nullptr;
    const int track = av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (track < 0 || !decoder) {
        error = track == AVERROR_DECODER_NOT_FOUND ? "no decoder for its sound" : "no sound track";
        return nullptr;
    }
    AVStream* stream = s.format->streams[track];
    s.codec = avcodec_alloc_context3(decoder);
    if (!s.codec || avcodec_parameters_to_context(s.codec, stream->codecpar) < 0) {
        error = "cannot set up the decoder";
        return nullptr;
    }
    s.codec->pkt_timebase = stream->time_base;
    if ((rc = avcodec_open2(s.codec, decoder, nullptr)) < 0) {
        error = "cannot open the decoder: " + av_error(rc);
        return nullptr;
    }
    if (s.codec->sample_rate <= 0 || s.codec->ch_layout.nb_channels <= 0) {
        error = "the sound track gives no rate or channels";
        return nullptr;
    }
    AVChannelLayout in_layout{};
    if (s.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in_layout, s.codec->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&in_layout, &s.codec->ch_layout);
    // A mono sound is resampled as it is and put on both sides at full level (a mix down to
    // stereo would lower it by 3 dB).
    const bool mono = in_layout.nb_channels == 1;
    AVChannelLayout out_layout{};
    av_channel_layout_default(&out_layout, mono ? 1 : 2);
    rc = swr_alloc_set_opts2(&s.swr, &out_layout, AV_SAMPLE_FMT_FLT, MIX_RATE, &in_layout,
                             s.codec->sample_fmt, s.codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in_layout);
    av_channel_layout_uninit(&out_layout);
    if (rc < 0 || swr_init(s.swr) < 0) {
        error = "cannot convert its samples";
        return nullptr;
    }
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (!s.packet || !s.frame) {
        error = "out of memory";
        return nullptr;
    }

    const int out_channels = mono ? 1 : 2;
    const auto max_frames = static_cast<std::int64_t>(MAX_DECODED_SECONDS * MIX_RATE);
    std::vector<float> out;
    std::int64_t in_frames = 0;  // decoded at the source rate, padding already left out
    const int in_rate = s.codec->sample_rate;
    auto convert = [&](const std::uint8_t** in, int count) {
        const int room = swr_get_out_samples(s.swr, count);
        if (room <= 0) return;
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(room) * out_channels);
        std::uint8_t* dst = reinterpret_cast<std::uint8_t*>(out.data() + at);
        const int got = swr_convert(s.swr, &dst, room, in, count);
        out.resize(at + static_cast<std::size_t>(std::max(got, 0)) * out_channels);
    };
    auto drain = [&]() {
        while (avcodec_receive_frame(s.codec, s.frame) == 0) {
            in_frames += s.frame->nb_samples;
            convert(const_cast<const std::uint8_t**>(s.frame->extended_data), s.frame->nb_samples);
            av_frame_unref(s.frame);
        }
    };
    bool full = false;
    while (!full && av_read_frame(s.format, s.packet) >= 0) {
        if (s.packet->stream_index == track) {
            // A damaged packet is refused and skipped: the rest of the sound still plays.
            avcodec_send_packet(s.codec, s.packet);
            drain();
        }
        av_packet_unref(s.packet);
        full = static_cast<std::int64_t>(out.size()) / out_channels >= max_frames;
    }
    if (!full) {
        avcodec_send_packet(s.codec, nullptr);
        drain();
    }
    convert(nullptr, 0);  // what the resampler still holds

    // The encoder's padding at the end, when the decoder leaves it in (AAC in MP4 keeps the
    // rest of its last frame): the track's own duration says where the sound ends. Only a
    // container's exact duration is trusted, and only to cut a frame's worth or two.
    if (stream->duration > 0 &&
        s.format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        const std::int64_t exact = av_rescale_q(stream->duration, stream->time_base, {1, in_rate});
        if (exact < in_frames && in_frames - exact <= 4096) in_frames = exact;
    }
    // Exactly the decoded length at the mixer's rate: the resampler's filter may add or hold
    // back a frame at either end.
    std::int64_t frames = av_rescale_rnd(in_frames, MIX_RATE, in_rate, AV_ROUND_NEAR_INF);
    frames = std::min(frames, max_frames);
    if (frames <= 0) {
        error = "no samples decoded";
        return nullptr;
    }
    out.resize(static_cast<std::size_t>(frames) * out_channels, 0.0f);
    for (float& v : out)
        if (!std::isfinite(v)) v = 0.0f;
    auto pcm = std::make_shared<Pcm>();
    if (mono) {
        pcm->samples.resize(static_cast<std::size_t>(frames) * MIX_CHANNELS);
        for (std::size_t i = 0; i < out.size(); ++i)
            pcm->samples[2 * i] = pcm->samples[2 * i + 1] = out[i];
    } else {
        pcm->samples = std::move(out);  // a long sound is not held twice
    }
    return pcm;
}

}  // namespace

PcmPtr decode_audio(const std::vector<std::uint8_t>& bytes, std::string& error) {
    quiet_libraries();
    if (bytes.empty()) {
        error = "empty file";
        return nullptr;
    }
    Session s;
    MemoryReader reader{&bytes};
    constexpr int BUFFER = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(BUFFER));
    if (!buffer) {
        error = "out of memory";
        return nullptr;
    }
    s.io = avio_alloc_context(buffer, BUFFER, 0, &reader, &MemoryReader::read, nullptr,
                              &MemoryReader::seek);
    if (!s.io) {
        av_free(buffer);
        error = "out of memory";
        return nullptr;
    }
    s.format = avformat_alloc_context();
    if (!s.format) {
        error = "out of memory";
        return nullptr;
    }
    s.format->pb = s.io;
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (const int rc = avformat_open_input(&s.format, nullptr, nullptr, nullptr); rc < 0) {
        // avformat_open_input frees the context on failure.
        error = "not a sound file: " + av_error(rc);
        return nullptr;
    }
    return decode_opened(s, error);
}

PcmPtr decode_audio_file(const std::string& source, std::string& error) {
    quiet_libraries();
    Session s;
    // Only plain files and web addresses: a name must never reach FFmpeg's other protocols.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file,http,https,tcp,tls,crypto", 0);
    const int rc = avformat_open_input(&s.format, source.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        error = "cannot open: " + av_error(rc);
        return nullptr;
    }
    return decode_opened(s, error);
}

}  // namespace tavik::qt
