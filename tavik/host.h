// The one interface through which the engine reaches the outside world. Every completion and
// progress report is delivered later, on the engine's thread, never from inside the call that
// started the work.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tavik/scene/geometry.h"

namespace tavik {

// A decoded picture. width() and height() are the picture's natural size in pixels, whatever
// resolution the host decoded it at; the engine fits and places it by this size.
class Image {
  public:
    virtual ~Image() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
};
using ImagePtr = std::shared_ptr<const Image>;

// A whole sound file, loaded completely.
class Sound {
  public:
    virtual ~Sound() = default;
    virtual double length_seconds() const = 0;  // 0 when unknown
    virtual const std::string& address() const = 0;
};
using SoundPtr = std::shared_ptr<const Sound>;

// A playing sound. Volume 0..1, pan -1..1.
class SoundChannel {
  public:
    virtual ~SoundChannel() = default;
    virtual void set_volume(double volume, double pan = 0) = 0;
    virtual void stop() = 0;
};

// A pending load. cancel() detaches it: none of its callbacks runs afterwards. Destroying the
// handle cancels too. Both are safe from inside the load's own callbacks (the engine starts the
// next load, replacing the handle, from a completion).
class Load {
  public:
    virtual ~Load() = default;
    virtual void cancel() = 0;
};
using LoadPtr = std::unique_ptr<Load>;

template <typename T>
struct LoadCallbacks {
    std::function<void(std::int64_t loaded, std::int64_t total)> progress;  // total -1 if unknown
    std::function<void(T)> done;
    std::function<void(const std::string& error)> failed;
};

// How a picture will be shown, so the host can decode it at that size rather than in full:
// the picture is fitted inside (cover = false) or covers (cover = true) `target`, and may be
// magnified further by `zoom`.
struct ImageHint {
    Size target{800, 480};
    bool cover = false;
    double zoom = 1;
    bool operator==(const ImageHint&) const = default;
};

// A picture a show will load, and how it will be shown.
struct PlannedImage {
    std::string address;
    ImageHint hint;
};

struct VideoMetadata {
    double duration_seconds = 0;  // 0 when the stream gives none
    int width = 0, height = 0;
};

enum class VideoStatus {
    Started,     // playback started
    BufferFull,  // the buffer holds `buffer_time` (or the whole video)
    BufferEmpty,
    Stopped,  // reached its end
    Failed,   // cannot be opened or decoded
};
const char* to_string(VideoStatus s);

// A progressive video stream: opened by the engine, attached to a VideoContent node.
class VideoStream {
  public:
    virtual ~VideoStream() = default;
    virtual int id() const = 0;
    virtual void set_buffer_time(double seconds) = 0;
    virtual double buffer_time() const = 0;
    // Starts (or restarts from the beginning) reading and playing `address`.
    virtual void play(const std::string& address) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void close() = 0;
    virtual std::int64_t bytes_loaded() const = 0;
    virtual std::int64_t bytes_total() const = 0;
    virtual void on_metadata(std::function<void(const VideoMetadata&)> fn) = 0;
    virtual void on_status(std::function<void(VideoStatus)> fn) = 0;
};
using VideoStreamPtr = std::shared_ptr<VideoStream>;

struct TextStyle {
    std::string font;
    double size = 12;
    bool bold = false;
    // Lines that would start at or below this height are not laid out (0: every line), so a
    // text far longer than its field can show costs only what shows.
    double max_height = 0;
};

// One character of a laid-out text: its index in the UTF-8 text (byte offset and length), the
// box of its advance on its line and the box of its visible ink (empty for blanks).
struct GlyphBox {
    std::size_t byte_offset = 0, byte_length = 0;
    std::string text;
    Rect advance;
    Rect ink;
    int line = 0;
};

struct TextLayout {
    std::vector<GlyphBox> glyphs;
    Rect box;  // the text field's box: width as given, height of all lines
    Rect ink;  // box of all visible glyphs
};

class Host {
  public:
    virtual ~Host() = default;

    virtual LoadPtr load_image(const std::string& address, const ImageHint& hint,
                               LoadCallbacks<ImagePtr> cb) = 0;
    virtual LoadPtr load_sound(const std::string& address, LoadCallbacks<SoundPtr> cb) = 0;
    virtual LoadPtr load_text(const std::string& address, LoadCallbacks<std::string> cb) = 0;
    virtual LoadPtr load_bytes(const std::string& address,
                               LoadCallbacks<std::vector<std::uint8_t>> cb) = 0;
    // The pictures a show will load with load_image(), in the order it loads them (a new show
    // plans again). A host may decode some of them ahead of their loads; a load that finds its
    // picture so prepared completes as it otherwise would. By default nothing is done.
    virtual void plan_images(std::vector<PlannedImage> plan) { (void)plan; }

    // Plays from `start_seconds`, `loops` plays in all (at least 1). `slot` names the engine's
    // music slot (0 or 1) for traces and diagnostics.
    virtual std::shared_ptr<SoundChannel> play_sound(const SoundPtr& sound, double start_seconds,
                                                     int loops, double volume, double pan,
                                                     int slot) = 0;

    virtual VideoStreamPtr open_video_stream() = 0;

    // Lays out text in a field `box_width` wide (0 = one line, no wrapping), word-wrapped and
    // centred on each line when `centre` is true, in the field's coordinates (top-left 0, 0).
    // With `style.max_height`, the glyphs end with the last line laid out.
    virtual TextLayout layout_text(const std::string& utf8, const TextStyle& style,
                                   double box_width, bool centre) = 0;

    // The debug output.
    virtual void log(const std::string& line) = 0;
};

}  // namespace tavik
