// For the audible checks: a PulseAudio server of the test's own (its own runtime folder, so
// tests running in parallel never share one) with only a null sink, a recording of that sink's
// monitor, MyVimbrel played into it, and sox's measures of the recording.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "e2e_support.h"

namespace e2e {

// A child process ended (terminated, then killed) when this goes.
struct Child {
    QProcess process;
    ~Child();
};

class NullSinkServer {
  public:
    // Starts the server; false with `why` when this machine cannot (then the test skips).
    bool start(QString& why);
    const QProcessEnvironment& env() const { return env_; }
    QString folder() const { return dir_.path(); }

    // Records the sink's monitor into `wav` until stop_recording(). While no stream plays into
    // the sink, little of the silence is recorded: measure times from where a sound begins.
    bool start_recording(const QString& wav);
    void stop_recording();

    // Runs MyVimbrel of `package` with `args` and --trace; its trace, parsed.
    struct Played {
        bool finished = false;
        int exit_code = -1;
        QString err;
        std::vector<TraceLine> trace;
        QString recording;  // play_recorded(): the sink's monitor as a WAV file
    };
    Played play(const QString& package, QStringList args, int timeout_ms = 120000);
    // Plays the whole show of `package` as the audible checks do (the start button pressed at
    // CLICK_START_MS, quitting after the close) while recording the sink's monitor.
    Played play_recorded(const QString& package, int timeout_ms);

  private:
    QTemporaryDir dir_;
    QProcessEnvironment env_;
    Child server_;
    std::unique_ptr<Child> recorder_;
};

// A recording, read once as mono samples (through sox) for level measures; the frequency of a
// window is sox's own.
class Recording {
  public:
    explicit Recording(const QString& wav);
    bool ok() const { return !samples_.empty(); }
    double seconds() const { return static_cast<double>(samples_.size()) / RATE; }
    // RMS amplitude of `seconds` from `from` (0 beyond the end).
    double rms(double from, double seconds) const;
    // Rough frequency in Hz of that window (-1 when sox cannot tell).
    double frequency(double from, double seconds) const;
    // Where the sound first holds above `level` for `hold` seconds; -1 when never.
    double onset(double level, double hold = 0.3) const;

  private:
    static constexpr int RATE = 8000;
    QString wav_;
    std::vector<float> samples_;
};

// A package folder FOLDER/pkg holding MyVimbrel and an empty rsc/; empty when it cannot be made.
QString make_player_package(const QString& folder);
// The milliseconds after start-up at which the audible checks press the start button: a sound
// server may take a second or two to start the player's stream, which opens at start-up.
inline constexpr int CLICK_START_MS = 3000;

// Times of the trace's "# " events whose text starts with `prefix`.
std::vector<double> event_times(const std::vector<TraceLine>& trace, const QString& prefix);

}  // namespace e2e
