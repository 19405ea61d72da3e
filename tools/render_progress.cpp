/*
 * Reports progress on standard error at a limited rate, working out the share done and the time
 * left from the frame count and the time elapsed. frame_done() may be called for each frame;
 * done() prints the closing line regardless of the rate.
 */
#include "render_progress.h"

#include <unistd.h>
#include <algorithm>
#include <cstdio>

#include "common/render_contract.h"

namespace vimbrel::render {

namespace {

// "1:05" for 65 seconds.
void clock_text(char* out, std::size_t size, double seconds) {
    // Rounds to the nearest second: 59.6 gives 60, shown as "1:00".
    const long long s = static_cast<long long>(std::max(0.0, seconds) + 0.5);
    std::snprintf(out, size, "%lld:%02lld", s / 60, s % 60);
}

}  // namespace

Progress::Progress(bool machine_lines, long long expected_frames)
    : machine_(machine_lines),
      terminal_(!machine_lines && ::isatty(STDERR_FILENO)),
      expected_(std::max(1LL, expected_frames)) {
    elapsed_.start();
}

void Progress::frame_done(long long frames) {
    if (!machine_ && !terminal_) return;
    const qint64 now = elapsed_.elapsed();
    // last_print_ms_ starts far below zero, so the first frame prints at once.
    if (now - last_print_ms_ < (machine_ ? 1000 : 200)) return;
    last_print_ms_ = now;
    print(frames, false);
}

void Progress::done(long long frames) {
    if (!machine_ && !terminal_) return;
    print(frames, true);
}

void Progress::print(long long frames, bool last) {
    // A low estimate grows with the count: at frame 100 of 100 the total becomes 101.
    const long long total = last ? frames : std::max(expected_, frames + 1);
    const double per_cent = last ? 100.0 : std::min(99.9, 100.0 * frames / total);
    const double seconds = elapsed_.elapsed() / 1000.0;
    // With 50 of 200 frames done in 10 s, 0.2 s times 150 leaves 30 s.
    const double left = last || frames == 0 ? 0 : seconds / frames * (total - frames);
    if (machine_) {
        std::fprintf(stderr, "%.*s%.1f frames=%lld/%lld elapsed=%.1f remaining=%.1f\n",
                     int(PROGRESS_PREFIX.size()), PROGRESS_PREFIX.data(), per_cent, frames, total,
                     seconds, left);
    } else {
        char spent[32], rest[32];
        clock_text(spent, sizeof spent, seconds);
        clock_text(rest, sizeof rest, left);
        std::fprintf(stderr, "\rvimbrel-render: %5.1f%%  %lld/%lld frames  %s elapsed  %s left ",
                     per_cent, frames, total, spent, rest);
        if (last) std::fputc('\n', stderr);
    }
    std::fflush(stderr);
}

}  // namespace vimbrel::render
