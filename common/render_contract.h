// What the editor and the render tool must agree on, in one header both include (no Qt): the
// tool's name, where the editor keeps the slideshow it hands over, the name of the file being
// written and the machine-readable progress line.
#pragma once

#include <string>
#include <string_view>

namespace vimbrel {

inline constexpr std::string_view RENDER_TOOL = "vimbrel-render";

// The editor's working copy of the open slideshow, under its private storage root: what the
// video export renders.
inline constexpr char WORKING_COPY[] = "vimbrel/vimbrel.xml";

// The tool writes a target under this name, beside it, until it is complete; a cancelled or
// failed render leaves nothing behind under the target's own name.
inline std::string render_part_name(std::string_view target_file_name, long long pid) {
    return "." + std::string(target_file_name) + ".part-" + std::to_string(pid);
}

// `--progress` prints one line per second: "progress percent=P frames=N/M elapsed=S
// remaining=R". P has one decimal.
inline constexpr std::string_view PROGRESS_PREFIX = "progress percent=";

// Every line of its own the tool prints to stderr begins so; a media file passed over is
// reported under the second prefix, the reason a render failed under the first alone.
inline constexpr std::string_view TOOL_LINE_PREFIX = "vimbrel-render: ";
inline constexpr std::string_view PASSED_OVER_PREFIX = "vimbrel-render: slide ";

}  // namespace vimbrel
