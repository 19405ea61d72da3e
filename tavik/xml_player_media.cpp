// XMLPlayer: where media are read from, the standalone pre-fetch with its progress bar, fitting
// and placing a picture in the 800x480 area, and putting a slide's media into its holder.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tavik/xml_player.h"

namespace tavik {

namespace {

// Resolves slide numbers to media addresses, fetches a standalone show's files before it plays,
// and sizes and attaches what each slide shows. The pre-fetch is a chain of callbacks with one
// file in flight: cacheElement walks the slides' pictures and videos, then CacheMusic walks the
// music, and the end of that walk calls loadElement. A file that fails or stalls still moves the
// chain on, and the finished sizes in downloaded_mb_ plus the current file's bytes drive the bar.
// Pictures go through ScaleHolderImage, which always ends in AlignHolderImage. In standalone mode
// AttachVideo picks up the stream that CacheVideo left in the slide's state.
constexpr double BYTES_PER_MB = 1048576;

// The file-name part of a document's `name`: a name is a file beside the document, never a path
// that could reach out of the source folder.
std::string file_name_only(const std::string& name) {
    auto cut = name.find_last_of("/\\");
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    // Cutting at the last separator can still leave a bare dot name: "x/.." gives "..". escape()
    // keeps dots, so such a name would otherwise reach the address unchanged.
    if (base == "." || base == "..") return {};
    return base;
}

// Decodes one UTF-8 sequence at `i`; a byte that does not start a valid sequence (truncated,
// overlong, a surrogate or beyond U+10FFFF) stands for itself.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    int extra = b0 >= 0xF0 && b0 <= 0xF4  ? 3
                : b0 >= 0xE0 && b0 < 0xF0 ? 2
                : b0 >= 0xC2 && b0 < 0xE0 ? 1
                                          : 0;
    // A sequence that would run past the end of the text is not tried; its first byte is returned
    // alone and the following bytes are decoded on their own.
    if (extra > 0 && i + static_cast<std::size_t>(extra) < s.size()) {
        static constexpr char32_t LOWEST[] = {0, 0x80, 0x800, 0x10000};
        // The mask keeps the payload bits of the lead byte: 5, 4 or 3 bits for 1, 2 or 3
        // continuation bytes. For E2 82 AC it keeps 2, and the loop builds 0x20AC.
        char32_t cp = b0 & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            unsigned char b = byte(i + static_cast<std::size_t>(k));
            if ((b & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        // LOWEST is indexed by the number of continuation bytes, so a value that would have fitted
        // a shorter sequence is refused here.
        ok = ok && cp >= LOWEST[extra] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (ok) {
            i += static_cast<std::size_t>(extra) + 1;
            return cp;
        }
    }
    // Moving on by exactly one byte keeps the caller's loop going forward on malformed text.
    ++i;
    return b0;
}

bool is_new_music(const std::string& v) {
    return SlideMusic::is_new_music(v);
}

}  // namespace

// ---- addresses and sizes --------------------------------------------------------------------

std::string XMLPlayer::escape(std::string_view text) {
    // The percent sign is not in the kept set, so a literal one becomes %25 and cannot be mistaken
    // for the start of an escape.
    static constexpr std::string_view KEEP = "@*_+-./";
    std::string out;
    char buf[16];
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = next_code_point(text, i);
        bool plain = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') ||
                     (cp >= '0' && cp <= '9') ||
                     (cp < 128 && KEEP.find(static_cast<char>(cp)) != std::string_view::npos);
        if (plain) {
            out += static_cast<char>(cp);
        } else if (cp < 256) {
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned>(cp));
            out += buf;
        } else if (cp < 0x10000) {
            std::snprintf(buf, sizeof buf, "%%u%04X", static_cast<unsigned>(cp));
            out += buf;
        } else {
            // Above 0xFFFF the character is written as a surrogate pair: U+1F600 leaves v =
            // 0xF600, whose upper bits give D83D and lower ten bits DE00, so the output is
            // %uD83D%uDE00.
            char32_t v = cp - 0x10000;
            std::snprintf(buf, sizeof buf, "%%u%04X", static_cast<unsigned>(0xD800 + (v >> 10)));
            out += buf;
            std::snprintf(buf, sizeof buf, "%%u%04X", static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
            out += buf;
        }
    }
    return out;
}

std::string XMLPlayer::get_media_path(int n) const {
    const vimbrel::SlideSettings item =
        vimbrel::read_item(document_->slide(static_cast<std::size_t>(n)));
    if (in_app_) return item.media_url;
    // No separator is put between the two parts, so a non-empty src_dir_ that names a folder has
    // to end with one.
    return src_dir_ + escape(file_name_only(item.media_name));
}

std::string XMLPlayer::get_sound_path(int n) const {
    const vimbrel::SlideSettings item =
        vimbrel::read_item(document_->slide(static_cast<std::size_t>(n)));
    // A music line that is not new music is returned as it stands, even in standalone mode, so
    // callers can still pass the result to is_new_music() and have it recognised.
    if (in_app_ || !is_new_music(item.music_line)) return item.music_line;
    return src_dir_ + escape(file_name_only(item.music_name));
}

double XMLPlayer::get_cumulative_size(const vimbrel::Document& doc) {
    double total = 0;
    for (const auto& item : doc.root().children) {
        double mb = vimbrel::parse_number(item.child_attr("indices", "size_mb_idx"), 0);
        // One infinite or NaN size would spoil the whole sum and force bar_width() back to
        // counting files, so such an entry adds nothing.
        if (std::isfinite(mb)) total += mb;
    }
    return total;
}

ImageHint XMLPlayer::image_hint(int n) const {
    const auto& v = slide_state(n).values;
    ImageHint hint;
    hint.target = {HOLDER_DEF_W, HOLDER_DEF_H};
    hint.cover = !v.fit;
    hint.zoom = v.effect_name == "zoom-in" ? 2 : 1;
    return hint;
}

// ---- pre-fetch (standalone mode) ------------------------------------------------------------

void XMLPlayer::cacheElement() {
    // The index starts at -1, so the first call handles slide 0. It stays on the slide being
    // fetched until the next call, and the callbacks and cache_next_element() rely on that.
    ++prefetch_media_slide_;
    if (prefetch_media_slide_ >= slide_count_) {
        CacheMusic();
        return;
    }
    // Ends the chain when the show was closed between two files.
    if (!is_preview_on_) return;
    if (slide_state(prefetch_media_slide_).values.is_video) {
        CacheVideo(prefetch_media_slide_);
        return;
    }
    const std::string path = get_media_path(prefetch_media_slide_);
    log("Inside cacheElement: Trying to load image: " + path);
    // The file is fetched whole, not decoded: the slide's own load decodes it (a host that
    // decodes ahead may start from these bytes).
    LoadCallbacks<std::vector<std::uint8_t>> cb;
    cb.progress = [this](std::int64_t loaded, std::int64_t) { OnCacheProgress(loaded); };
    cb.done = [this](const std::vector<std::uint8_t>&) { cache_next_element(); };
    cb.failed = [this, path](const std::string& error) {
        prefetch_failed("cacheElement", prefetch_media_slide_, MediaKind::picture, path, error);
        cache_next_element();
    };
    // The callbacks capture this player, so the handle is kept for detach_pending_completions() to
    // cancel the load on close or destruction.
    prefetch_load_ = host().load_bytes(path, std::move(cb));
}

// Only logs and reports the failure. The caller must still move the chain on, or the pre-fetch
// would stop at this file.
void XMLPlayer::prefetch_failed(const std::string& what, int n, MediaKind kind,
                                const std::string& address, const std::string& error) {
    log(what + ": cannot load " + address + " (" + error + "); counting it as done");
    report_failure(n, kind, address, error);
}

void XMLPlayer::cache_next_element() {
    // Adds the size recorded in the document, not the bytes received, so a failed file advances
    // the bar like a fetched one: 3145728 bytes add 3. Both totals must be updated before
    // cacheElement() starts the next load, whose progress is added on top of them.
    downloaded_mb_ +=
        vimbrel::read_item(document_->slide(static_cast<std::size_t>(prefetch_media_slide_)))
            .media_bytes /
        BYTES_PER_MB;
    ++prefetch_files_done_;
    cacheElement();
}

void XMLPlayer::CacheVideo(int n) {
    video_prefetched_ = false;
    video_slide_ = n;
    auto stream = host().open_video_stream();
    // Stored before any handler is set, because onMetaData() and the poll find the stream through
    // the slide's state.
    slide_state(n).stream = stream;
    stream->on_metadata([this, n](const VideoMetadata& info) { onMetaData(n, info); });
    // Buffered on a surface that is never shown.
    prefetch_surface_ =
        Node::make("cache_video", VideoContent{stream, {HOLDER_DEF_W, HOLDER_DEF_H}});
    stream->on_status([this](VideoStatus s) { netstat(s); });
    // No byte count equals -1, so the first poll always counts as movement, even with 0 bytes
    // loaded, and the stall time runs from there.
    video_last_bytes_ = -1;
    video_last_change_ = clock().now();
    stream->play(get_media_path(n));
    video_poll_task_ =
        clock().schedule_after(VIDEO_POLL_SECONDS, [this] { OnVideoCacheProgress(); });
}

void XMLPlayer::onMetaData(int n, const VideoMetadata& info) {
    const auto& stream = slide_state(n).stream;
    if (!stream) return;
    if (info.duration_seconds > 0 && std::isfinite(info.duration_seconds)) {
        // With the buffer as long as the video, the buffer-full report that netstat() waits for
        // means the whole video is buffered, not just its beginning.
        stream->set_buffer_time(info.duration_seconds);
        return;
    }
    // No duration: the length the editor recorded will do; without one the stream keeps its own
    // buffer time and the buffer-full report, the end of the stream or the stall limit ends the
    // wait.
    const double recorded = slide_state(n).values.video_seconds;
    if (recorded > 0) {
        log("onMetaData: no duration for slide " + std::to_string(n) +
            "; buffer time from the document: " + vimbrel::format_number(recorded));
        stream->set_buffer_time(recorded);
    } else {
        log("onMetaData: no duration for slide " + std::to_string(n) + "; buffer time left at " +
            vimbrel::format_number(stream->buffer_time()));
    }
}

void XMLPlayer::OnVideoCacheProgress() {
    // This task has just run, so its id is dropped; a later cancel must not use it.
    video_poll_task_ = 0;
    if (video_prefetched_) return;
    const auto& stream = slide_state(video_slide_).stream;
    const std::int64_t bytes = stream->bytes_loaded();
    OnCacheProgress(bytes);
    // Stalling is measured from the last change in the byte count, not from the start, so a slow
    // but moving download is never given up. With the last change at 12 s, the poll at 42 s gives
    // up; the small margin lets that poll count even if the summed 0.1 s steps fall a hair short
    // of 30.
    if (bytes != video_last_bytes_) {
        video_last_bytes_ = bytes;
        video_last_change_ = clock().now();
    } else if (clock().now() - video_last_change_ >= VIDEO_STALL_SECONDS - 1e-9) {
        const std::string stalled =
            "no progress for " + vimbrel::format_number(VIDEO_STALL_SECONDS) + " s";
        log("OnVideoCacheProgress: no progress on slide " + std::to_string(video_slide_) + " for " +
            vimbrel::format_number(VIDEO_STALL_SECONDS) + " s; going on");
        report_failure(video_slide_, MediaKind::video, get_media_path(video_slide_), stalled);
        finish_video_prefetch();
        return;
    }
    video_poll_task_ =
        clock().schedule_after(VIDEO_POLL_SECONDS, [this] { OnVideoCacheProgress(); });
}

void XMLPlayer::netstat(VideoStatus status) {
    switch (status) {
        case VideoStatus::BufferFull:
            finish_video_prefetch();
            return;
        case VideoStatus::Stopped:
            // Read to its end: everything has arrived.
            log("netstat: slide " + std::to_string(video_slide_) + " read to its end; going on");
            finish_video_prefetch();
            return;
        case VideoStatus::Failed:
            prefetch_failed("netstat", video_slide_, MediaKind::video, get_media_path(video_slide_),
                            "the video cannot be opened or decoded");
            finish_video_prefetch();
            return;
        default:
            host().log(std::string("netstat: ") + to_string(status));
    }
}

void XMLPlayer::finish_video_prefetch() {
    // Buffer-full, end, failure and stall can all lead here for one video; only the first may
    // advance the chain, or a file would be counted twice.
    if (video_prefetched_) return;
    const auto& stream = slide_state(video_slide_).stream;
    stream->pause();
    // netstat() works on video_slide_, which may soon name another slide, so a late report from
    // this stream must not reach it. AttachVideo() sets its own status handler later.
    stream->on_status(nullptr);
    video_prefetched_ = true;
    if (video_poll_task_) clock().cancel(video_poll_task_);
    video_poll_task_ = 0;
    // Has to come last: it may go straight into CacheVideo() for the next slide, which sets
    // video_slide_, video_prefetched_ and the poll task anew.
    cache_next_element();
}

void XMLPlayer::CacheMusic() {
    ++prefetch_music_slide_;
    if (prefetch_music_slide_ < slide_count_) {
        if (!is_preview_on_) return;
        const std::string path = get_sound_path(prefetch_music_slide_);
        log("Inside CacheMusic: Trying to load:" + path);
        if (!is_new_music(path)) {
            // A slide without new music needs no fetch and is stepped over without touching the
            // totals, matching the constructor, which counts only new music in
            // prefetch_files_total_.
            CacheMusic();
            return;
        }
        LoadCallbacks<SoundPtr> cb;
        cb.progress = [this](std::int64_t loaded, std::int64_t) { OnCacheProgress(loaded); };
        cb.done = [this](SoundPtr) { cache_next_music(); };
        cb.failed = [this, path](const std::string& error) {
            prefetch_failed("CacheMusic", prefetch_music_slide_, MediaKind::music, path, error);
            cache_next_music();
        };
        prefetch_load_ = host().load_sound(path, std::move(cb));
        return;
    }
    // Reached once the index passes the last slide, and at once for an empty document. The bar
    // leaves the stage before loadElement() begins the show.
    cache_complete_ = true;
    if (progress_bar_ && progress_bar_->parent())
        progress_bar_->parent()->remove_child(progress_bar_.get());
    stage_.focus_stage();
    loadElement();
}

void XMLPlayer::cache_next_music() {
    downloaded_mb_ +=
        vimbrel::read_item(document_->slide(static_cast<std::size_t>(prefetch_music_slide_)))
            .music_bytes /
        BYTES_PER_MB;
    ++prefetch_files_done_;
    CacheMusic();
}

int XMLPlayer::bar_width(double total_mb) const {
    double w = 0;
    if (cumulative_mb_ > 0 && std::isfinite(cumulative_mb_)) {
        // The tiny margin keeps binary rounding (300.00000000001) from adding a unit.
        w = std::ceil(total_mb / cumulative_mb_ * BAR_FULL_WIDTH - 1e-9);
    } else if (prefetch_files_total_ > 0) {
        // Sizes add up to nothing: show the share of files fetched instead.
        w = std::ceil(static_cast<double>(prefetch_files_done_) / prefetch_files_total_ *
                          BAR_FULL_WIDTH -
                      1e-9);
    }
    if (!std::isfinite(w) || w < 0) w = 0;
    // The cap keeps the value within the range of int, as converting a larger double would be
    // undefined.
    return static_cast<int>(std::min(w, 1e9));
}

void XMLPlayer::OnCacheProgress(std::int64_t bytes) {
    log(" e.bytesLoaded=" + std::to_string(bytes));
    const double m = static_cast<double>(bytes) / BYTES_PER_MB;
    log(" event_downloaded_mb=" + vimbrel::format_number(m));
    // `bytes` is the running count for the current file, so it is added to a local total only.
    // Adding it to downloaded_mb_ would count the same bytes again at every report.
    const double total = downloaded_mb_ + m;
    log(" downloaded_mb_calc=" + vimbrel::format_number(total));
    const int width = bar_width(total);
    if (auto done = bar_done()) done->set_width(width);
    log("bar.bar_done.width=" + std::to_string(width));
}

// ---- fitting and placing --------------------------------------------------------------------

namespace {

Size natural_size(const Node& image) {
    if (const auto* c = std::get_if<ImageContent>(&image.content); c && c->image)
        return {static_cast<double>(c->image->width()), static_cast<double>(c->image->height())};
    Rect b = image.content_bounds();
    return {b.w, b.h};
}

// Sets the scale so that the image's natural size becomes w by h.
void set_size(Node& image, Size natural, double w, double h) {
    // A side of zero length keeps scale 1 instead of dividing by zero.
    image.scale_x = natural.w > 0 ? w / natural.w : 1;
    image.scale_y = natural.h > 0 ? h / natural.h : 1;
}

}  // namespace

NodePtr XMLPlayer::ScaleHolderImage(bool fit, NodePtr image, int n) {
    log("ScaleHolderImage :slide" + std::to_string(n));
    if (!image) return image;
    const Size s = natural_size(*image);
    // Wide means wider than 5:3; compared in whole numbers so an exact 5:3 is never wide.
    const bool wide = s.w * HOLDER_DEF_H > s.h * HOLDER_DEF_W;
    // Fitting a wide picture or covering with a narrow one sets the width; the other two cases set
    // the height. A 1600x800 picture is wide: fitted it becomes 800x400 with empty bands, covering
    // it becomes 960x480 and overhangs the sides. An exact 5:3 gives 800x480 either way.
    if (wide == fit) return scale_to_width(HOLDER_DEF_W, HOLDER_DEF_H, fit, std::move(image), n);
    return scale_to_height(HOLDER_DEF_W, HOLDER_DEF_H, fit, std::move(image), n);
}

NodePtr XMLPlayer::scale_to_width(double w, double, bool, NodePtr image, int n) {
    const Size s = natural_size(*image);
    // The height follows the picture's own ratio: 600x480 becomes 800x640. A picture without a
    // size keeps its scale but is still placed.
    if (s.w > 0 && s.h > 0) set_size(*image, s, w, w * s.h / s.w);
    return AlignHolderImage(std::move(image), n);
}

NodePtr XMLPlayer::scale_to_height(double, double h, bool, NodePtr image, int n) {
    const Size s = natural_size(*image);
    if (s.w > 0 && s.h > 0) set_size(*image, s, h * s.w / s.h, h);
    return AlignHolderImage(std::move(image), n);
}

NodePtr XMLPlayer::AlignHolderImage(NodePtr image, int n) {
    log("AlignHolderImage :slide" + std::to_string(n));
    const auto& v = slide_state(n).values;
    const Size s = natural_size(*image);
    // The fitted side is exactly the stage's, although natural size times scale may miss it by
    // a last bit (and would then count as narrower).
    auto exact = [](double len, double stage) {
        return std::abs(len - stage) < 1e-9 ? stage : len;
    };
    const double w = exact(s.w * image->scale_x, HOLDER_DEF_W);
    const double h = exact(s.h * image->scale_y, HOLDER_DEF_H);
    // Alignment only matters when the picture overhangs; a narrower one is centred whatever alignx
    // says. At 960 wide, x is -80 for 0, 0 for -1 (left edge shown) and -160 otherwise (right edge
    // shown).
    if (v.alignx == 0 || w < HOLDER_DEF_W)
        image->x = (HOLDER_DEF_W - w) / 2;
    else if (v.alignx == -1)
        image->x = 0;
    else
        image->x = HOLDER_DEF_W - w;
    // The same rule for the height: at 640 high, y is -80, 0 or -160.
    if (v.aligny == 0 || h < HOLDER_DEF_H)
        image->y = (HOLDER_DEF_H - h) / 2;
    else if (v.aligny == -1)
        image->y = 0;
    else
        image->y = HOLDER_DEF_H - h;
    return image;
}

// ---- media into the holder ------------------------------------------------------------------

void XMLPlayer::addChildMedia(int n) {
    if (slide_state(n).values.is_video) {
        AttachVideo(n);
        return;
    }
    // Without a prepared picture the holder simply gets no media.
    if (prepared_image_) slide_state(n).holder->add_child(prepared_image_);
}

void XMLPlayer::AttachVideo(int n) {
    video_slide_ = n;
    // A reference, so a stream opened below is stored in the slide's state, where onMetaData() and
    // the closing code look for it.
    auto& stream = slide_state(n).stream;
    // A pre-fetched stream is used again with its buffered data and the metadata handler
    // CacheVideo() gave it; otherwise a new one is opened.
    if (in_app_ || !stream) {
        stream = host().open_video_stream();
        stream->on_metadata([this, n](const VideoMetadata& info) { onMetaData(n, info); });
    }
    auto surface = Node::make("video_" + std::to_string(n),
                              VideoContent{stream, {HOLDER_DEF_W, HOLDER_DEF_H}});
    slide_state(n).holder->add_child(surface);
    // A video that cannot be played is passed over like a picture that cannot be loaded.
    stream->on_status([this, n](VideoStatus s) {
        if (s != VideoStatus::Failed) return;
        log("AttachVideo: the video of slide " + std::to_string(n) +
            " cannot be played; passing over the slide");
        // Reported before pass_over(), which may end the show; the host may then destroy this
        // player, so nothing here may use it afterwards.
        report_failure(n, MediaKind::video, get_media_path(n), "the video cannot be played");
        pass_over(n);
    });
    stream->play(get_media_path(n));
}

}  // namespace tavik
