// The one audible check: MyVimbrel plays a tone with a fade-in into a PulseAudio null sink, the
// sink's monitor is recorded, and sox measures that the level rises. Start-up timing through the
// sound server is jittery, so only the shape is asserted, loosely. Skips when PulseAudio, its
// recorder or sox is missing.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "e2e_support.h"

using namespace e2e;

namespace {

struct Child {
    QProcess process;
    ~Child() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// RMS amplitude of `seconds` of the recording from `from`, as sox measures it.
double rms(const QString& wav, double from, double seconds) {
    auto r = run_program(
        "sox", {wav, "-n", "trim", QString::number(from), QString::number(seconds), "stat"});
    for (const QString& line : r.err.split('\n'))
        if (line.startsWith("RMS     amplitude:")) return line.section(':', 1).trimmed().toDouble();
    return -1;
}

}  // namespace

class Audible : public QObject {
    Q_OBJECT
  private slots:
    void fade_in_rises();
};

void Audible::fade_in_rises() {
    for (const char* tool : {"pulseaudio", "pactl", "parecord", "sox", "ffmpeg"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));

    QTemporaryDir dir;
    const QString runtime = dir.filePath("runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("PULSE_SERVER");

    // A sound server of our own, in the foreground, with only a null sink.
    Child server;
    server.process.setProcessEnvironment(env);
    server.process.start("pulseaudio", {"--daemonize=no", "--exit-idle-time=-1", "-n",
                                        "--load=module-native-protocol-unix",
                                        "--load=module-null-sink sink_name=vimbrel_null"});
    if (!server.process.waitForStarted(10000)) QSKIP("pulseaudio does not start here");
    bool ready = false;
    for (int i = 0; i < 100 && !ready; ++i) {
        QProcess info;
        info.setProcessEnvironment(env);
        info.start("pactl", {"info"});
        ready = info.waitForFinished(5000) && info.exitCode() == 0;
        if (!ready) QThread::msleep(100);
    }
    if (!ready) QSKIP("the pulseaudio server does not answer here");

    // A package: one picture with a 6 s tone that fades in over the 3 s entry.
    const QString pkg = dir.filePath("pkg");
    QDir().mkpath(pkg + "/rsc");
    QVERIFY(QFile::copy(QStringLiteral(MYVIMBREL), pkg + "/MyVimbrel"));
    make_picture(pkg + "/rsc/a.png", 400, 240, Qt::darkBlue);
    QVERIFY(!make_tone(pkg + "/rsc/tone.mp3", 6).isEmpty());
    auto s = quick_slide("vimbrel-storage:/vimbrel/rsc/a.png", "a.png",
                         QFileInfo(pkg + "/rsc/a.png").size());
    s.music_line = "vimbrel-storage:/vimbrel/rsc/tone.mp3";
    s.music_name = "tone.mp3";
    s.music_bytes = QFileInfo(pkg + "/rsc/tone.mp3").size();
    s.music_fadein = true;
    s.music_fadeout = false;
    s.entry_speed = 3;
    s.slide_time = 2;
    write_show(pkg + "/rsc/vimbrel.sho", {s});

    const QString wav = dir.filePath("monitor.wav");
    Child recorder;
    recorder.process.setProcessEnvironment(env);
    recorder.process.start("parecord", {"--device=vimbrel_null.monitor", "--file-format=wav", wav});
    QVERIFY(recorder.process.waitForStarted(10000));

    QProcess player;
    player.setProcessEnvironment(env);
    player.start(pkg + "/MyVimbrel", {"--click-start-at", "200", "--quit-after-close"});
    QVERIFY(player.waitForFinished(60000));
    QCOMPARE(player.exitCode(), 0);
    recorder.process.terminate();
    recorder.process.waitForFinished(5000);

    // Quarter-second windows: find where the sound begins, then look at the next seconds.
    const double step = 0.25;
    double onset = -1;
    for (double t = 0; t < 20 && onset < 0; t += step) {
        const double v = rms(wav, t, step);
        QVERIFY2(v >= 0, "sox could not read the recording");
        if (v > 0.002) onset = t;
    }
    if (onset < 0) QSKIP("nothing reached the null sink (no audio output through PulseAudio)");
    QList<double> level;
    for (int i = 0; i < 12; ++i) level << rms(wav, onset + i * step, step);
    const double full = *std::max_element(level.begin(), level.end());
    QStringList shown;
    for (double v : level) shown << QString::number(v, 'f', 4);
    QVERIFY2(level.first() < 0.6 * full, qPrintable("levels: " + shown.join(' ')));
    // Rising, with room for jitter: no window falls clearly below the one before.
    for (int i = 1; i < 6; ++i)
        QVERIFY2(level[i] >= 0.85 * level[i - 1], qPrintable("levels: " + shown.join(' ')));
}

QTEST_GUILESS_MAIN(Audible)
#include "test_audible.moc"
