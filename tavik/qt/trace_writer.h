// The trace of a show: every engine log line as "[T] message", T being the engine clock's time in
// seconds with three decimals, and every sound-channel and video-stream event the host performs
// as "[T] # event". vimbrel-render prints it; MyVimbrel --trace writes the same lines to a file.
#pragma once

#include <functional>
#include <string>

#include "tavik/anim/clock.h"
#include "tavik/qt/qt_host.h"

namespace vimbrel::trace {

// "12.345": seconds with three decimals.
std::string format_time(double seconds);

class TraceWriter : public tavik::qt::QtHostObserver {
  public:
    using Sink = std::function<void(const std::string& line)>;  // one line, without line break

    TraceWriter(const tavik::Clock& clock, Sink sink) : clock_(clock), sink_(std::move(sink)) {}

    void logged(const std::string& line) override;
    void sound_played(int slot, const std::string& address, int loops, double volume) override;
    void sound_volume(int slot, double volume) override;
    void sound_stopped(int slot) override;
    void video_event(int stream_id, tavik::qt::VideoEvent event) override;

    // A "# " line of the host program's own (a click, a key), untimed.
    void note(const std::string& text) { sink_("# " + text); }

  private:
    void timed_event(const std::string& text);

    const tavik::Clock& clock_;
    Sink sink_;
};

}  // namespace vimbrel::trace
