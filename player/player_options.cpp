/*
 * Turns the argument list into a PlayerOptions in one pass from left to right, and holds the usage
 * text. Options that take a value pull the next argument through two small lambdas, which also
 * word the error. The first bad argument ends the parse with nullopt and the reason in `error`; on
 * success `error` is left untouched.
 */
#include "player_options.h"

#include <charconv>

namespace vimbrel::player {

namespace {
// The whole string must be a number that fits an int: "250" gives 250, while "250ms" stops at the
// m and is refused, as are an empty string, a leading plus and an overflow. A minus sign parses,
// so negatives need a check of their own.
std::optional<int> to_count(const std::string& s) {
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < 0) return std::nullopt;
    return v;
}
}  // namespace

std::string player_usage() {
    return "usage: MyVimbrel [options]\n"
           "\n"
           "Plays the slideshow in rsc/vimbrel.sho beside this program once its start button is\n"
           "pressed. The options are for automated checks; a viewer needs none of them.\n"
           "\n"
           "  --trace FILE          write every engine log line (\"[T] message\") and every sound\n"
           "                        and video event (\"[T] # ...\") to FILE\n"
           "  --verbose             print the engine's log lines on standard error (quiet\n"
           "                        without it)\n"
           "  --click-start-at MS   click the start button MS milliseconds after start-up (0:\n"
           "                        before the document can have arrived); repeatable\n"
           "  --keys-at MS          press Back, Escape and Backspace MS milliseconds after\n"
           "                        start-up (a standalone show ignores them); repeatable\n"
           "  --replays N           press the start button shown at the end of a show N times\n"
           "  --quit-after-close    quit once the last show has closed\n"
           "  --quit-after MS       quit MS milliseconds after start-up, whatever the state\n"
           "  --help                show this text\n";
}

std::optional<PlayerOptions> parse_player_options(const std::vector<std::string>& args,
                                                  std::string& error) {
    PlayerOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i onto the value, so the loop does not read it again as an option; `a` refers to
        // the option's own element and still names it in later messages. Any text counts as a
        // value: "--trace --verbose" traces to a file called --verbose.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };
        auto count = [&]() -> std::optional<int> {
            auto v = value();
            if (!v) return std::nullopt;
            auto n = to_count(*v);
            if (!n) error = a + " wants a whole number, not \"" + *v + "\"";
            return n;
        };
        if (a == "--help" || a == "-h") {
            // Parsing goes on, so a bad argument after --help still fails.
            o.help = true;
        } else if (a == "--trace") {
            auto v = value();
            if (!v) return std::nullopt;
            o.trace_file = *v;
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--click-start-at") {
            auto n = count();
            if (!n) return std::nullopt;
            // Repeats add up in the order given, whereas a repeated --replays keeps its last
            // number.
            o.click_start_at.push_back(*n);
        } else if (a == "--keys-at") {
            auto n = count();
            if (!n) return std::nullopt;
            o.keys_at.push_back(*n);
        } else if (a == "--replays") {
            auto n = count();
            if (!n) return std::nullopt;
            o.replays = *n;
        } else if (a == "--quit-after-close") {
            o.quit_after_close = true;
        } else if (a == "--quit-after") {
            auto n = count();
            if (!n) return std::nullopt;
            o.quit_after_ms = *n;
        } else {
            error = "unknown argument " + a;
            return std::nullopt;
        }
    }
    return o;
}

}  // namespace vimbrel::player
