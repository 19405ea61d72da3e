// The progress of a long render on standard error: a line rewritten in place on a terminal, or
// with --progress one machine-readable line per second.
#pragma once

#include <QElapsedTimer>

namespace vimbrel::render {

class Progress {
  public:
    // `expected_frames` is an estimate; the per cent stays below 100 until done().
    Progress(bool machine_lines, long long expected_frames);
    void frame_done(long long frames);
    void done(long long frames);

  private:
    void print(long long frames, bool last);

    bool machine_;
    bool terminal_;
    long long expected_;
    QElapsedTimer elapsed_;
    qint64 last_print_ms_ = -1000000;
};

}  // namespace vimbrel::render
