// The engine's log (and, with captions, the pattern fill of animated text).
#pragma once

#include <functional>
#include <string>

namespace tavik {

class Host;
class TextAnim;

// A load of a show that failed, or a slide passed over because its media cannot be shown.
enum class MediaKind { picture, video, music };
const char* to_string(MediaKind kind);

struct MediaFailure {
    int slide = -1;
    MediaKind kind = MediaKind::picture;
    std::string address;
    std::string reason;
    bool operator==(const MediaFailure&) const = default;
};

// The 18 caption patterns by index; nullptr outside 0..17 (no pattern).
const char* caption_pattern_name(int index);

class PlayerHelper {
  public:
    // Without a host the log only keeps its in-memory text.
    explicit PlayerHelper(Host* host = nullptr) : host_(host) {}

    // Writes the message to the host's debug output and appends it, with a line break, to text().
    // The flag has no effect.
    void log(const std::string& message, bool flag = false);
    const std::string& text() const { return text_; }

    // Beside the log, for hosts that tell the user what went wrong: every failure the engine
    // logs is also handed to this observer as data.
    using FailureObserver = std::function<void(const MediaFailure&)>;
    void set_failure_observer(FailureObserver fn) { failure_observer_ = std::move(fn); }
    void report_failure(const MediaFailure& failure) const;

    // Fills every block of the animated text, also blocks made later, with caption pattern
    // `index`; an index that names no pattern leaves the text in its colour.
    // (Defined in player_helper_patterns.cpp, part of the engine library.)
    static void SetPattern(TextAnim& anim, int index);
    // Removes any pattern from the blocks.
    static void ResetPattern(TextAnim& anim);

  private:
    Host* host_;
    std::string text_;
    FailureObserver failure_observer_;
};

}  // namespace tavik
