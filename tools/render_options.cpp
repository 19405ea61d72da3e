#include "render_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vimbrel::render {

namespace {

std::optional<double> to_number(const std::string& s) {
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

std::string usage() {
    return "usage: vimbrel-render SHOW [--trace] [--snapshot T=FILE.png]... [--fps N] "
           "[--storage DIR]\n"
           "\n"
           "Plays a slideshow headless on a virtual clock, as fast as the machine allows.\n"
           "SHOW is a package folder holding rsc/vimbrel.sho (played as the standalone player\n"
           "plays it, its start button pressed at time 0) or a .sho or .xml document (played as\n"
           "the editor's preview plays it, media read from the addresses in the document).\n"
           "\n"
           "  --trace               print every engine log line as \"[T] message\" (T in virtual\n"
           "                        seconds) and every sound and video event as \"# ...\"\n"
           "  --snapshot T=FILE     write the 800x480 stage at virtual time T as a PNG; "
           "repeatable\n"
           "  --fps N               the engine's frame rate for this run (1 to 1000)\n"
           "  --storage DIR         the private-storage root that vimbrel-storage: addresses use\n"
           "  --max-seconds S       give up when the show has not closed at virtual time S\n"
           "                        (default 3600)\n"
           "  --load-timeout S      give up when loads stay pending for S real seconds\n"
           "                        (default 60)\n"
           "  --help                show this text\n"
           "\n"
           "Exit status: 0 when the show has closed, 1 when it did not close or a snapshot could\n"
           "not be written, 2 for a bad command line or an unreadable show.\n";
}

std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error) {
    Options o;
    auto value_of = [&](std::size_t& i, const std::string& name) -> std::optional<std::string> {
        if (i + 1 >= args.size()) {
            error = name + " needs a value";
            return std::nullopt;
        }
        return args[++i];
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--snapshot") {
            auto v = value_of(i, a);
            if (!v) return std::nullopt;
            auto eq = v->find('=');
            auto t = eq == std::string::npos ? std::nullopt : to_number(v->substr(0, eq));
            if (!t || *t < 0 || eq + 1 >= v->size()) {
                error = "--snapshot wants T=FILE.png with T a time in seconds, not \"" + *v + "\"";
                return std::nullopt;
            }
            o.snapshots.push_back({*t, v->substr(eq + 1)});
        } else if (a == "--fps") {
            auto v = value_of(i, a);
            if (!v) return std::nullopt;
            auto n = to_number(*v);
            if (!n || *n != std::floor(*n) || *n < 1 || *n > 1000) {
                error = "--fps wants a whole number from 1 to 1000, not \"" + *v + "\"";
                return std::nullopt;
            }
            o.fps = static_cast<int>(*n);
        } else if (a == "--storage") {
            auto v = value_of(i, a);
            if (!v) return std::nullopt;
            if (v->empty()) {
                error = "--storage wants a folder";
                return std::nullopt;
            }
            o.storage = *v;
        } else if (a == "--max-seconds" || a == "--load-timeout") {
            auto v = value_of(i, a);
            if (!v) return std::nullopt;
            auto n = to_number(*v);
            if (!n || *n <= 0) {
                error = a + " wants a positive number of seconds, not \"" + *v + "\"";
                return std::nullopt;
            }
            (a == "--max-seconds" ? o.max_seconds : o.load_timeout_seconds) = *n;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return std::nullopt;
        } else if (o.show.empty()) {
            o.show = a;
        } else {
            error = "more than one show given: \"" + o.show + "\" and \"" + a + "\"";
            return std::nullopt;
        }
    }
    if (o.show.empty() && !o.help) {
        error = "no show given";
        return std::nullopt;
    }
    std::stable_sort(o.snapshots.begin(), o.snapshots.end(),
                     [](const Snapshot& x, const Snapshot& y) { return x.time < y.time; });
    return o;
}

}  // namespace vimbrel::render
