#include "tavik/qt/trace_writer.h"

#include <cmath>
#include <cstdio>

namespace vimbrel::trace {

namespace {
std::string three_decimals(double v) {
    if (std::abs(v) < 0.0005) v = 0;  // never "-0.000"
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}
}  // namespace

std::string format_time(double seconds) {
    return three_decimals(seconds);
}

void TraceWriter::logged(const std::string& line) {
    // A log text may hold line breaks (a caption's text); each part is a line of its own so the
    // trace stays one event per line.
    const std::string prefix = "[" + format_time(clock_.now()) + "] ";
    std::size_t start = 0;
    for (;;) {
        auto nl = line.find('\n', start);
        std::string part =
            line.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!part.empty() && part.back() == '\r') part.pop_back();  // a CR LF line break
        sink_(prefix + part);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
}

void TraceWriter::timed_event(const std::string& text) {
    sink_("[" + format_time(clock_.now()) + "] # " + text);
}

void TraceWriter::sound_played(int slot, const std::string& address, int loops, double) {
    timed_event("sound play " + std::to_string(slot) + " " + address + " loops " +
                std::to_string(loops));
}

void TraceWriter::sound_volume(int slot, double volume) {
    timed_event("sound volume " + std::to_string(slot) + " " + three_decimals(volume));
}

void TraceWriter::sound_stopped(int slot) {
    timed_event("sound stop " + std::to_string(slot));
}

void TraceWriter::video_event(int stream_id, tavik::qt::VideoEvent event) {
    // The trace names four stream events; resuming a paused stream is playing it.
    using tavik::qt::VideoEvent;
    const char* what = event == VideoEvent::Resume ? "play" : tavik::qt::to_string(event);
    timed_event(std::string("video ") + what + " " + std::to_string(stream_id));
}

}  // namespace vimbrel::trace
