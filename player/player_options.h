// MyVimbrel's command line. A viewer starts the player without arguments; the options let a test
// drive it offscreen and read what it did.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vimbrel::player {

struct PlayerOptions {
    std::string trace_file;           // the show's trace is written there
    std::vector<int> click_start_at;  // ms after start; 0 = before the document can have arrived
    std::vector<int> keys_at;         // ms after start: Back, Escape and Backspace are pressed
    int replays = 0;                  // times the engine's start button is pressed after a show
    bool quit_after_close = false;    // quit once the last show has closed
    int quit_after_ms = 0;            // 0 = never
    bool verbose = false;             // the engine's log lines go to standard error
    bool help = false;
};

std::optional<PlayerOptions> parse_player_options(const std::vector<std::string>& args,
                                                  std::string& error);
std::string player_usage();

}  // namespace vimbrel::player
