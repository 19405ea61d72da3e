// The command line of vimbrel-render. Other checks rely on it, so its forms are fixed:
//   vimbrel-render SHOW [--trace] [--snapshot T=FILE.png]... [--fps N] [--storage DIR]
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
};

// Parses argv[1..]. Returns nullopt and sets `error` for a malformed command line.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error);

// The usage text, ending in a line break; its first line alone.
std::string usage();
std::string short_usage();

}  // namespace vimbrel::render
