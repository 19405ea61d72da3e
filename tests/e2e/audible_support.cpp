/*
 * Runs the player against a private PulseAudio server whose only sink is a null one, records that
 * sink's monitor and measures the result. The server has to be started first, since its
 * environment is what leads the player and the recorder to it. A recorded run brackets the player
 * with the recorder and returns the trace, the error output and the path of the wav. Recording
 * then loads that wav as mono samples to find levels and onsets, and asks sox for the frequency.
 */
#include "audible_support.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace e2e {

// Asks the process to end and kills it only after five seconds, so no server, recorder or player
// outlives its owner, even when a test returns early.
Child::~Child() {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool NullSinkServer::start(QString& why) {
    // Checked up front so that a machine without the tools gets a reason in why instead of an
    // obscure failure later.
    for (const char* tool : {"pulseaudio", "pactl", "parecord", "sox", "ffmpeg"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            why = QString("%1 is not installed").arg(tool);
            return false;
        }
    }
    const QString runtime = dir_.filePath("runtime");
    QDir().mkpath(runtime);
    // The XDG rules require a runtime directory to be accessible to its owner alone.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("XDG_RUNTIME_DIR", runtime);
    env_.insert("HOME", dir_.path());  // the server's own cookie and state, not the user's
    env_.insert("QT_QPA_PLATFORM", "offscreen");
    // A PULSE_SERVER inherited from the user would take precedence over the runtime directory and
    // send the clients to another server.
    env_.remove("PULSE_SERVER");
    server_.process.setProcessEnvironment(env_);
    // With -n the default configuration is not loaded, leaving just the two modules named here.
    // The negative idle time keeps the server running while no client is connected.
    server_.process.start("pulseaudio", {"--daemonize=no", "--exit-idle-time=-1", "-n",
                                         "--load=module-native-protocol-unix",
                                         "--load=module-null-sink sink_name=vimbrel_null"});
    if (!server_.process.waitForStarted(10000)) {
        why = "pulseaudio does not start here";
        return false;
    }
    // A started process may not accept clients yet, so pactl is tried up to 100 times, with a
    // pause of 100 ms after each failure.
    for (int i = 0; i < 100; ++i) {
        QProcess info;
        info.setProcessEnvironment(env_);
        info.start("pactl", {"info"});
        if (info.waitForFinished(5000) && info.exitCode() == 0) return true;
        QThread::msleep(100);
    }
    why = "the pulseaudio server does not answer here";
    return false;
}

bool NullSinkServer::start_recording(const QString& wav) {
    // Replacing a recorder that is still running destroys it, which ends its process first.
    recorder_ = std::make_unique<Child>();
    recorder_->process.setProcessEnvironment(env_);
    // A short latency, so that stopping the recorder loses nothing of the end.
    recorder_->process.start("parecord", {"--device=vimbrel_null.monitor", "--latency-msec=20",
                                          "--file-format=wav", wav});
    return recorder_->process.waitForStarted(10000);
}

void NullSinkServer::stop_recording() {
    if (!recorder_) return;
    // Gives the last of the sound time to reach the recorder before it is asked to end and close
    // its file.
    QThread::msleep(300);
    recorder_->process.terminate();
    recorder_->process.waitForFinished(5000);
    recorder_.reset();
}

NullSinkServer::Played NullSinkServer::play(const QString& package, QStringList args,
                                            int timeout_ms) {
    const QString trace_file = dir_.filePath("trace.txt");
    // The trace file is shared by all runs, so one left from an earlier run could pass for the
    // result of a player that wrote nothing.
    QFile::remove(trace_file);
    args << "--trace" << trace_file;
    Played r;
    Child player;
    player.process.setProcessEnvironment(env_);
    player.process.start(package + "/MyVimbrel", args);
    // After a timeout the exit code is -1, and the error output and trace hold what had arrived by
    // then. The player is still running at that point and is ended when the function returns.
    r.finished = player.process.waitForFinished(timeout_ms);
    r.exit_code = r.finished ? player.process.exitCode() : -1;
    r.err = QString::fromUtf8(player.process.readAllStandardError());
    QFile f(trace_file);
    if (f.open(QIODevice::ReadOnly))
        r.trace = parse_trace(QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts));
    return r;
}

NullSinkServer::Played NullSinkServer::play_recorded(const QString& package, int timeout_ms) {
    // Every recorded run uses this same path, so load a recording before starting the next run.
    const QString wav = dir_.filePath("monitor.wav");
    if (!start_recording(wav)) {
        Played failed;
        failed.err = "parecord did not start";
        return failed;
    }
    Played r =
        play(package, {"--click-start-at", QString::number(CLICK_START_MS), "--quit-after-close"},
             timeout_ms);
    stop_recording();
    r.recording = wav;
    return r;
}

Recording::Recording(const QString& wav) : wav_(wav) {
    QProcess sox;
    sox.start("sox", {wav, "-t", "f32", "-c", "1", "-r", QString::number(RATE), "-"});
    // On failure the samples stay empty, and rms then returns 0 for every window.
    if (!sox.waitForFinished(60000) || sox.exitCode() != 0) return;
    const QByteArray raw = sox.readAllStandardOutput();
    samples_.resize(static_cast<std::size_t>(raw.size()) / sizeof(float));
    std::memcpy(samples_.data(), raw.constData(), samples_.size() * sizeof(float));
}

double Recording::rms(double from, double seconds) const {
    const auto a = static_cast<std::size_t>(std::max(0.0, from * RATE));
    // Clips the window to the recording. The mean is taken over the samples really present, so a
    // window reaching past the end is not thinned out by silence.
    const auto b = std::min(samples_.size(), static_cast<std::size_t>((from + seconds) * RATE));
    if (b <= a) return 0;
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) sum += double(samples_[i]) * samples_[i];
    return std::sqrt(sum / double(b - a));
}

double Recording::frequency(double from, double seconds) const {
    auto r = run_program(
        "sox", {wav_, "-n", "remix", "-", "trim", QString::number(from), QString::number(seconds),
                "stat"});  // sox's rough frequency is of one channel
    for (const QString& line : r.err.split('\n'))
        if (line.startsWith("Rough   frequency:")) return line.section(':', 1).trimmed().toDouble();
    return -1;
}

double Recording::onset(double level, double hold) const {
    const double step = 0.01;
    // Moves in steps of 10 ms. The short window finds where sound begins, and the longer one
    // rejects a brief click whose level does not last. The search ends once a full hold no longer
    // fits.
    for (double t = 0; t + hold <= seconds(); t += step)
        if (rms(t, step) > level && rms(t, hold) > level) return t;
    return -1;
}

QString make_player_package(const QString& folder) {
    const QString pkg = folder + "/pkg";
    if (!QDir().mkpath(pkg + "/rsc")) return {};
    // QFile::copy does not overwrite, so a second package in the same folder fails and gives an
    // empty path.
    if (!QFile::copy(QStringLiteral(MYVIMBREL), pkg + "/MyVimbrel")) return {};
    return pkg;
}

std::vector<double> event_times(const std::vector<TraceLine>& trace, const QString& prefix) {
    std::vector<double> out;
    for (const auto& t : trace)
        if (t.text.startsWith(prefix)) out.push_back(t.time);
    return out;
}

}  // namespace e2e
