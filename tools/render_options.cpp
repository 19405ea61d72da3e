/*
 * Turns the command line into an Options value, or into one error text naming what was wrong.
 * parse_options() walks the arguments once and checks each value as it is read with the small
 * helpers above it, so a bad number or an unusable target is found before a long render starts.
 * Rules that join several options wait until the loop has ended, because options may come in any
 * order. The snapshots are then sorted by time, as the render loop takes them from the front.
 * usage() builds on short_usage(), so the synopsis is written once.
 */
#include "render_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "tavik/anim/clock.h"

namespace vimbrel::render {

namespace {

// The whole text must be one finite number: "2.5" and "1e3" pass, while "", "5s", " 5" and "+5" do
// not, since from_chars skips no blanks and takes no plus sign. It ignores the locale, so the
// decimal sign is a point whatever the user's language.
std::optional<double> to_number(const std::string& s) {
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end test refuses trailing text. from_chars also reads "inf" and "nan", and a nan would
    // pass a later test such as *t < 0, because comparing with it gives false.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Why a file cannot be made at `file` (it is a folder, its folder is missing or not writable),
// found before the run rather than after it; empty when it can. `what` names the option.
std::string target_error(const std::string& what, const std::string& file) {
    namespace fs = std::filesystem;
    // Given to the file system queries so that an error makes them return false instead of
    // throwing; its value is not read.
    std::error_code ec;
    const fs::path path(file);
    if (file.empty()) return what + " wants a file name";
    if (fs::is_directory(path, ec)) return what + ": " + file + " is a folder";
    // A bare name such as "show.mp4" has no parent path, so the current folder is checked.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec))
        return what + ": the folder " + folder.string() + " of " + file + " does not exist";
    // Making or renaming a file needs write permission on its folder, whatever the permissions of
    // an older file there.
    if (::access(folder.c_str(), W_OK) != 0)
        return what + ": the folder " + folder.string() + " of " + file + " is not writable";
    // A missing file is fine, and so is an older regular file; a device or a pipe is refused.
    if (fs::exists(path, ec) && !fs::is_regular_file(path, ec))
        return what + ": " + file + " is not a regular file";
    return {};
}

// Judges the value, not the spelling: "30", "30.0" and "3e1" all give 30, while "30.5" gives
// nothing. Both limits are allowed values.
std::optional<int> whole_number(const std::string& s, int low, int high) {
    auto n = to_number(s);
    if (!n || *n != std::floor(*n) || *n < low || *n > high) return std::nullopt;
    // The cast cannot overflow, since the value lies between two ints.
    return static_cast<int>(*n);
}

// The match is exact, so "Medium" is refused. A name added here belongs in the --preset error text
// of parse_options() too.
bool known_preset(const std::string& name) {
    static const char* const presets[] = {"ultrafast", "superfast", "veryfast", "faster",  "fast",
                                          "medium",    "slow",      "slower",   "veryslow"};
    // Comparing with a std::string compares the characters, not the pointers.
    return std::find(std::begin(presets), std::end(presets), name) != std::end(presets);
}

}  // namespace

// Zero stands for "not given": the parser refuses an --fps below 1, so it can't come from the
// user.
int frame_rate(const Options& options) {
    return options.fps > 0 ? options.fps : tavik::DEFAULT_FRAME_RATE;
}

std::string short_usage() {
    return "usage: vimbrel-render SHOW [--trace] [--snapshot T=FILE.png]... [--fps N] "
           "[--storage DIR]\n"
           "       vimbrel-render SHOW --output FILE.mp4|null [--size WxH] [--crf N] "
           "[--preset NAME]\n"
           "       vimbrel-render --from FOLDER [--music FILE] [--seconds N] "
           "[--save-show FILE.sho]\n"
           "                      [--package DIR] [--output FILE.mp4] [--trace]\n";
}

// The defaults quoted in this text (3600, 60, 800x480, 23, medium) repeat the initial values in
// Options and must change with them.
std::string usage() {
    return short_usage() +
           "\n"
           "Plays a slideshow headless on a virtual clock, as fast as the machine allows.\n"
           "SHOW is a package folder holding rsc/vimbrel.sho (played as the standalone player\n"
           "plays it, its start button pressed at time 0) or a .sho or .xml document (played as\n"
           "the editor's preview plays it, media read from the addresses in the document).\n"
           "\n"
           "Options may come in any order (\"--\" ends them, for a SHOW that starts with \"-\").\n"
           "Without --trace or --verbose nothing is printed; snapshots are still written.\n"
           "\n"
           "  --trace               print every engine log line as \"[T] message\" (T in virtual\n"
           "                        seconds) and every sound and video event as \"[T] # ...\"\n"
           "  --verbose             print the engine's log lines on standard error as they\n"
           "                        come (the trace, on standard output, holds them too)\n"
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
           "  --output FILE.mp4     write the show as a video: H.264 and AAC sound in an MP4\n"
           "                        whose index comes first; written under a temporary name\n"
           "                        and renamed when complete\n"
           "  --output null         draw every frame and write nothing (with --frame-times:\n"
           "                        print \"frames N p50 X ms p99 Y ms\" of engine tick and\n"
           "                        drawing per frame at the end, then \"processor p50 X ms\n"
           "                        p99 Y ms\": the same of the drawing thread's processor\n"
           "                        time)\n"
           "  --size WxH            the video's size (default 800x480; even numbers); the\n"
           "                        stage is fitted inside and centred on black\n"
           "  --crf N               the H.264 quality, 0 to 51 (default 23)\n"
           "  --preset NAME         the H.264 speed preset (default medium)\n"
           "  --progress            one line \"progress percent=P frames=N/M elapsed=S\n"
           "                        remaining=S\" per second on standard error instead of the\n"
           "                        progress line shown on a terminal\n"
           "  --from FOLDER         a show of the folder's pictures and videos in the order\n"
           "                        they were taken (EXIF date, else file name), each slide\n"
           "                        with the editor's starting settings\n"
           "  --music FILE          with --from: music on the first slide, carried on to the\n"
           "                        end and faded out there\n"
           "  --seconds N           with --from: each picture's display time (default 5)\n"
           "  --save-show FILE.sho  with --from: write the made show (media as file: URLs)\n"
           "  --package DIR         with --from: make a package folder (DIR/rsc/vimbrel.sho\n"
           "                        and copies of the media) and play that\n"
           "  --help                show this text\n"
           "\n"
           "Exit status: 0 when the show has closed, 1 when it did not close or a snapshot or the\n"
           "video could not be written, 2 for a bad command line, an unreadable show or an\n"
           "unwritable target, 130 when interrupted.\n";
}

// Stops at the first error. A repeated option overwrites its earlier value, except that snapshots
// add up and a second show is refused.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error) {
    Options o;
    // Steps the caller's index onto the value, so the loop doesn't read it again as an option. The
    // next argument is taken whatever it looks like: in "--preset --trace" the value is "--trace",
    // which the preset check then refuses.
    auto value_of = [&](std::size_t& i, const std::string& name) -> std::optional<std::string> {
        if (i + 1 >= args.size()) {
            error = name + " needs a value";
            return std::nullopt;
        }
        return args[++i];
    };
    bool options_done = false;  // after "--" every argument is the show
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Still names the option after value_of() has moved i, because it refers to the element
        // and not to the index; the error texts below rely on that.
        const std::string& a = args[i];
        // Tested before the option names, so after "--" even "--help" is taken as a show.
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
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--snapshot") {
            auto v = value_of(i, a);
            if (!v) return std::nullopt;
            // The first '=' splits the value, so the file name may hold more of them:
            // "2.5=a=b.png" gives time 2.5 and file "a=b.png".
            auto eq = v->find('=');
            auto t = eq == std::string::npos ? std::nullopt : to_number(v->substr(0, eq));
            // Without an '=' there is no t, and the test ends before eq + 1 is used. With "3=", eq
            // is 1 and the size 2, so the missing file name is caught.
            if (!t || *t < 0 || eq + 1 >= v->size()) {
                error = "--snapshot wants T=FILE.png with T a time in seconds, not \"" + *v + "\"";
                return std::nullopt;
            }
            // The result goes straight into error: empty means the target will do, and parsing
            // goes on.
            if (error = target_error(a, v->substr(eq + 1)); !error.empty()) return std::nullopt;
            o.snapshots.push_back({*t, v->substr(eq + 1)});
        } else if (a == "--fps") {
            auto v = value_of(i, a);
            if (!v) return std::nullopt;
            auto n = to_number(*v);
            // A fractional rate such as 29.97 is refused, as the rate is kept as an int.
            if (!n || *n != std::floor(*n) || *n < 1 || *n > 1000) {
                error = "--fps wants a whole number from 1 to 1000, not \"" + *v + "\"";
                return std::nullopt;
            }
            o.fps = static_cast<int>(*n);
        } else if (a == "--storage") {
            auto v = value_of(i, a);
            if (!v) return std::nullopt;
            std::error_code ec;
            // An empty value is refused because an empty storage means the default folder to the
            // caller.
            if (v->empty() || !std::filesystem::is_directory(*v, ec)) {
                error = "--storage wants an existing folder, not \"" + *v + "\"";
                return std::nullopt;
            }
            o.storage = *v;
        } else if (a == "--max-seconds" || a == "--load-timeout") {
            auto v = value_of(i, a);
            if (!v) return std::nullopt;
            auto n = to_number(*v);
            // Fractions such as 0.5 are accepted, but zero is not.
            if (!n || *n <= 0) {
                error = a + " wants a positive number of seconds, not \"" + *v + "\"";
                return std::nullopt;
            }
            (a == "--max-seconds" ? o.max_seconds : o.load_timeout_seconds) = *n;
        } else if (a == "--output") {
            auto v = value_of(i, a);
            if (!v) return std::nullopt;
            // The bare word is a mode, not a file, so no target is checked. A file of that name
            // can still be written as "./null".
            if (*v != "null") {
                if (error = target_error(a, *v); !error.empty()) return std::nullopt;
            }
            o.output = *v;
        } else if (a == "--size") {
            auto v = value_of(i, a);
            if (!v) return std::nullopt;
            // For "1280x720" x is 4, which leaves "1280" and "720". A second 'x' stays in the
            // height text, where whole_number() refuses it.
            const auto x = v->find('x');
            auto w =
                x == std::string::npos ? std::nullopt : whole_number(v->substr(0, x), 16, 7680);
            auto h =
                x == std::string::npos ? std::nullopt : whole_number(v->substr(x + 1), 16, 4320);
            // Both sides must be even because yuv420p stores colour at half the width and half the
            // height: 801x480 is refused, 802x480 passes.
            if (!w || !h || *w % 2 || *h % 2) {
                error =
                    "--size wants WxH, even numbers from 16x16 to 7680x4320, not \"" + *v + "\"";
                return std::nullopt;
            }
            o.width = *w;
            o.height = *h;
        } else if (a == "--crf") {
            auto v = value_of(i, a);
            if (!v) return std::nullopt;
            auto n = whole_number(*v, 0, 51);
            // Tests whether there is a number, not its value, since 0 is a valid setting.
            if (!n) {
                error = "--crf wants a whole number from 0 to 51, not \"" + *v + "\"";
                return std::nullopt;
            }
            o.crf = *n;
        } else if (a == "--preset") {
            auto v = value_of(i, a);
            if (!v) return std::nullopt;
            if (!known_preset(*v)) {
                error =
                    "--preset wants one of ultrafast, superfast, veryfast, faster, fast, "
                    "medium, slow, slower, veryslow, not \"" +
                    *v + "\"";
                return std::nullopt;
            }
            o.preset = *v;
        } else if (a == "--progress") {
            o.progress = true;
        } else if (a == "--frame-times") {
            o.frame_times = true;
        } else if (a == "--from" || a == "--music") {
            auto v = value_of(i, a);
            if (!v) return std::nullopt;
            std::error_code ec;
            // A show is made from a folder but its music is one file, so each option has its own
            // test.
            const bool ok = a == "--from" ? std::filesystem::is_directory(*v, ec)
                                          : std::filesystem::is_regular_file(*v, ec);
            if (v->empty() || !ok) {
                error = a +
                        (a == "--from" ? " wants an existing folder" : " wants an existing file") +
                        ", not \"" + *v + "\"";
                return std::nullopt;
            }
            (a == "--from" ? o.from : o.music) = *v;
        } else if (a == "--seconds") {
            auto v = value_of(i, a);
            if (!v) return std::nullopt;
            // The lower limit of 1 keeps 0 free to mean "not given", which the --from check below
            // relies on.
            auto n = whole_number(*v, 1, 3600);
            if (!n) {
                error = "--seconds wants a whole number from 1 to 3600, not \"" + *v + "\"";
                return std::nullopt;
            }
            o.seconds = *n;
        } else if (a == "--save-show") {
            auto v = value_of(i, a);
            if (!v) return std::nullopt;
            if (error = target_error(a, *v); !error.empty()) return std::nullopt;
            o.save_show = *v;
        } else if (a == "--package") {
            auto v = value_of(i, a);
            if (!v) return std::nullopt;
            std::error_code ec;
            namespace fs = std::filesystem;
            const fs::path dir(*v);
            const fs::path parent = dir.has_parent_path() ? dir.parent_path() : fs::path(".");
            // The folder may be new or already there, but a file of that name is refused. Only the
            // last part of the path may be missing, and nothing is created here.
            if (v->empty() || (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) ||
                !fs::is_directory(parent, ec)) {
                error =
                    "--package wants a folder (new, or existing) in an existing folder, not \"" +
                    *v + "\"";
                return std::nullopt;
            }
            o.package = *v;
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
    // A request for help needs no show, so these checks of options against each other are skipped
    // for it.
    if (!o.help) {
        if (o.show.empty() && o.from.empty()) {
            error = "no show given";
            return std::nullopt;
        }
        if (!o.show.empty() && !o.from.empty()) {
            error = "a show and --from " + o.from + " given; choose one";
            return std::nullopt;
        }
        // These options only shape a made show, so with a given SHOW they are refused rather than
        // silently ignored.
        if (o.from.empty() &&
            (!o.music.empty() || o.seconds || !o.save_show.empty() || !o.package.empty())) {
            error = "--music, --seconds, --save-show and --package go with --from";
            return std::nullopt;
        }
        // At least one option must make use of the made show; --verbose or --progress alone
        // doesn't count.
        if (!o.from.empty() && o.output.empty() && !o.trace && o.snapshots.empty() &&
            o.save_show.empty() && o.package.empty()) {
            error =
                "--from makes a show for --output, --trace, --snapshot, --save-show or "
                "--package; none given";
            return std::nullopt;
        }
        if (o.frame_times && !o.writes_null()) {
            error = "--frame-times goes with --output null";
            return std::nullopt;
        }
    }
    // Checked after the loop because --max-seconds may follow --snapshot. With --max-seconds 5 a
    // snapshot at 5 passes and one at 5.5 is refused.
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
    // Snapshots for the same time keep their order on the command line.
    std::stable_sort(o.snapshots.begin(), o.snapshots.end(),
                     [](const Snapshot& x, const Snapshot& y) { return x.time < y.time; });
    return o;
}

}  // namespace vimbrel::render
