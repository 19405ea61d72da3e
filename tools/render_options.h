// The command line of vimbrel-render. Other checks rely on it, so its forms are fixed:
//   vimbrel-render SHOW [--trace] [--snapshot T=FILE.png]... [--fps N] [--storage DIR]
//   vimbrel-render SHOW --output FILE.mp4|null [--size WxH] [--crf N] [--preset NAME] ...
//   vimbrel-render --from FOLDER [--music FILE] [--seconds N] [--save-show FILE.sho]
//                  [--package DIR] [--output FILE.mp4] [--trace]
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vimbrel::render {

struct Snapshot {
    double time = 0;   // virtual seconds
    std::string file;  // PNG written there
};

struct Options {
    std::string show;  // a package folder holding rsc/vimbrel.sho, or a .sho / .xml file
    bool trace = false;
    bool verbose = false;              // the engine's log lines also go to standard error
    std::vector<Snapshot> snapshots;   // sorted by time, stable for equal times
    int fps = 0;                       // 0: the engine's own rate
    std::string storage;               // private-storage root; empty: the platform's default
    double max_seconds = 3600;         // virtual time after which a show that never closes fails
    double load_timeout_seconds = 60;  // real time a single wait for loads may take
    bool help = false;

    // Video output: a file, "null" (drawn, then dropped), or empty for none.
    std::string output;
    int width = 800, height = 480;  // of the video; the stage is fitted inside, centred on black
    int crf = 23;
    std::string preset = "medium";
    bool progress = false;     // one machine-readable progress line per second
    bool frame_times = false;  // with --output null: print the time per frame at the end

    // A show made from a folder of pictures and videos instead of SHOW.
    std::string from;
    std::string music;      // its music, on the first slide
    int seconds = 0;        // display time of each picture; 0: the editor's starting row
    std::string save_show;  // the made document is written there
    std::string package;    // or made into a package folder there
    bool writes_null() const { return output == "null"; }
    bool writes_file() const { return !output.empty() && !writes_null(); }
};

// The frame rate of a run: --fps, else the engine's own.
int frame_rate(const Options& options);

// Parses argv[1..]. Returns nullopt and sets `error` for a malformed command line.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error);

// The usage text, ending in a line break; its first line alone.
std::string usage();
std::string short_usage();

}  // namespace vimbrel::render
