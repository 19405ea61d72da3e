#include "render_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace vimbrel::render {

namespace {

std::optional<double> to_number(const std::string& s) {
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Why a snapshot cannot be written to `file`, found before the run rather than after it; empty
// when it can.
std::string snapshot_target_error(const std::string& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path(file);
    if (fs::is_directory(path, ec)) return "--snapshot: " + file + " is a folder";
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec))
        return "--snapshot: the folder " + folder.string() + " of " + file + " does not exist";
    return {};
}

}  // namespace

std::string short_usage() {
    return "usage: vimbrel-render SHOW [--trace] [--snapshot T=FILE.png]... [--fps N] "
           "[--storage DIR]\n";
}

std::string usage() {
    return short_usage() +
           "\n"
           "Plays a slideshow headless on a virtual clock, as fast as the machine allows.\n"
           "SHOW is a package folder holding rsc/vimbrel.sho (played as the standalone player\n"
           "plays it, its start button pressed at time 0) or a .sho or .xml document (played as\n"
           "the editor's preview plays it, media read from the addresses in the document).\n"
           "\n"
           "Options may come in any order (\"--\" ends them, for a SHOW that starts with \"-\").\n"
           "Without --trace nothing is printed; snapshots are still written.\n"
           "\n"
           "  --trace               print every engine log line as \"[T] message\" (T in virtual\n"
           "                        seconds) and every sound and video event as \"[T] # ...\"\n"
           "  --snapshot T=FILE     write the 800x480 stage at virtual time T (seconds, 0 or\n"
           "                        more) as a PNG; repeatable. A time after the show has\n"
           "                        closed shows the closed stage. T is at most the\n"
           "                        --max-seconds limit, and FILE's folder must exist\n"
           "  --fps N               the engine's frame rate for this run (1 to 1000)\n"
           "  --storage DIR         the private-storage root that vimbrel-storage: addresses use\n"
           "                        (an existing folder; default: the editor's own)\n"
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
    bool options_done = false;  // after "--" every argument is the show
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options_done) {
            if (!o.show.empty()) {
                error = "more than one show given: \"" + o.show + "\" and \"" + a + "\"";
                return std::nullopt;
            }
            o.show = a;
        } else if (a == "--") {
            options_done = true;
        } else if (a == "--help" || a == "-h") {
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
            if (error = snapshot_target_error(v->substr(eq + 1)); !error.empty())
                return std::nullopt;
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
            std::error_code ec;
            if (v->empty() || !std::filesystem::is_directory(*v, ec)) {
                error = "--storage wants an existing folder, not \"" + *v + "\"";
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
    for (const Snapshot& s : o.snapshots) {
        if (s.time > o.max_seconds) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "--snapshot at %g s is after the --max-seconds limit of %g s", s.time,
                          o.max_seconds);
            error = text;
            return std::nullopt;
        }
    }
    std::stable_sort(o.snapshots.begin(), o.snapshots.end(),
                     [](const Snapshot& x, const Snapshot& y) { return x.time < y.time; });
    return o;
}

}  // namespace vimbrel::render
