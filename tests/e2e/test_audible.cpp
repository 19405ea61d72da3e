// Audible checks of music: MyVimbrel plays into a PulseAudio null sink of the test's own, the
// sink's monitor is recorded, and the recording is measured. Start-up timing through the sound
// server is jittery, so times are taken from where the sound begins, and levels loosely. Skips
// when PulseAudio, its recorder or sox is missing.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include "audible_support.h"

using namespace e2e;

namespace {

// A package holding MyVimbrel, one picture and the music file `music` (made by `make`).
QString make_package(const QString& folder, const QString& music,
                     const std::function<bool(const QString&)>& make) {
    const QString pkg = make_player_package(folder);
    if (pkg.isEmpty()) return {};
    make_picture(pkg + "/rsc/a.png", 400, 240, Qt::darkBlue);
    if (!make(pkg + "/rsc/" + music)) return {};
    return pkg;
}

vimbrel::SlideSettings music_slide(const QString& pkg, const QString& music) {
    auto s = quick_slide("vimbrel-storage:/vimbrel/rsc/a.png", "a.png",
                         QFileInfo(pkg + "/rsc/a.png").size());
    s.music_line = ("vimbrel-storage:/vimbrel/rsc/" + music).toStdString();
    s.music_name = music.toStdString();
    s.music_bytes = QFileInfo(pkg + "/rsc/" + music).size();
    return s;
}

QString levels(const QList<double>& v) {
    QStringList shown;
    for (double x : v) shown << QString::number(x, 'f', 3);
    return shown.join(' ');
}

}  // namespace

class Audible : public QObject {
    Q_OBJECT
  private slots:
    void fade_in_rises();
    void looped_wav_sounds_all_through_a_long_slide();
};

// A 6 s tone fades in over the 3 s entry: the level rises.
void Audible::fade_in_rises() {
    NullSinkServer sink;
    QString why;
    if (!sink.start(why)) QSKIP(qPrintable(why));
    const QString pkg = make_package(sink.folder(), "tone.mp3", [](const QString& path) {
        return !make_tone(path, 6).isEmpty();
    });
    QVERIFY(!pkg.isEmpty());
    auto s = music_slide(pkg, "tone.mp3");
    s.music_fadein = true;
    s.music_fadeout = false;
    s.entry_speed = 3;
    s.slide_time = 2;
    write_show(pkg + "/rsc/vimbrel.sho", {s});

    const auto played = sink.play_recorded(pkg, 60000);
    QVERIFY2(played.finished, qPrintable(played.err.right(1000)));
    QCOMPARE(played.exit_code, 0);

    const Recording rec(played.recording);
    QVERIFY2(rec.ok(), "sox could not read the recording");
    const double start = rec.onset(0.002, 0.25);
    // The server started, so silence means the show made no sound: that is a failure.
    QVERIFY2(start >= 0, "nothing reached the null sink although its sound server runs");
    QList<double> level;
    for (int i = 0; i < 12; ++i) level << rec.rms(start + i * 0.25, 0.25);
    const double full = *std::max_element(level.begin(), level.end());
    QVERIFY2(level.first() < 0.6 * full, qPrintable("levels: " + levels(level)));
    // Rising, with room for jitter: no window falls clearly below the one before.
    for (int i = 1; i < 6; ++i)
        QVERIFY2(level[i] >= 0.85 * level[i - 1], qPrintable("levels: " + levels(level)));
}

// A 6 s WAV under a slide of over 20 s loops without falling silent: every half second from
// its start to its stop is loud, and the stop is heard.
void Audible::looped_wav_sounds_all_through_a_long_slide() {
    NullSinkServer sink;
    QString why;
    if (!sink.start(why)) QSKIP(qPrintable(why));
    const QString pkg = make_package(sink.folder(), "tone.wav", [](const QString& path) {
        return run_program("sox", {"-n", "-r", "44100", "-c", "2", path, "synth", "6", "sine",
                                   "440", "vol", "0.5"})
                   .exit_code == 0;
    });
    QVERIFY(!pkg.isEmpty());
    auto s = music_slide(pkg, "tone.wav");
    s.music_fadein = false;
    s.music_fadeout = false;
    s.slide_time = 18;
    write_show(pkg + "/rsc/vimbrel.sho", {s});

    const auto played = sink.play_recorded(pkg, 90000);
    QVERIFY2(played.finished, qPrintable(played.err.right(1000)));
    QCOMPARE(played.exit_code, 0);
    const auto plays = event_times(played.trace, "# sound play 0 ");
    const auto stops = event_times(played.trace, "# sound stop 0");
    QCOMPARE(plays.size(), std::size_t{1});
    QCOMPARE(stops.size(), std::size_t{1});
    const double length = stops[0] - plays[0];
    QVERIFY2(length >= 20, qPrintable(QString::number(length)));

    const Recording rec(played.recording);
    QVERIFY2(rec.ok(), "sox could not read the recording");
    const double start = rec.onset(0.05);
    // The server started, so silence means the show made no sound: that is a failure.
    QVERIFY2(start >= 0, "nothing reached the null sink although its sound server runs");
    QVERIFY2(rec.seconds() > start + length,
             qPrintable(QString("recorded %1 s, sound from %2 s for %3 s; %4")
                            .arg(rec.seconds())
                            .arg(start)
                            .arg(length)
                            .arg(played.err.right(1000))));
    QList<double> level;
    for (double t = start; t + 0.5 <= start + length - 0.25; t += 0.5) level << rec.rms(t, 0.5);
    for (double v : level) QVERIFY2(v > 0.15, qPrintable("levels: " + levels(level)));
    // Stopped when the slide ends.
    if (rec.seconds() > start + length + 1)
        QVERIFY2(rec.rms(start + length + 0.5, 0.5) < 0.01,
                 qPrintable(QString::number(rec.rms(start + length + 0.5, 0.5))));
}

QTEST_GUILESS_MAIN(Audible)
#include "test_audible.moc"
