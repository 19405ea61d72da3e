// The engine's log (and, with captions, the pattern fill of animated text).
#pragma once

#include <string>

namespace tavik {

class Host;
class TextAnim;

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

    // Fills every block of the animated text, also blocks made later, with caption pattern
    // `index`; an index that names no pattern leaves the text in its colour.
    // (Defined in player_helper_patterns.cpp, part of the engine library.)
    static void SetPattern(TextAnim& anim, int index);
    // Removes any pattern from the blocks.
    static void ResetPattern(TextAnim& anim);

  private:
    Host* host_;
    std::string text_;
};

}  // namespace tavik
