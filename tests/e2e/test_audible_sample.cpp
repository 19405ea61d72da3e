// Audible check of the sample show as `make run` plays it: its music sounds from the moment it
// starts, through every slide that continues it, to the end of the last slide's fade-out.
// About a minute of real time. Skips when PulseAudio, its recorder or sox is missing.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include "audible_support.h"

using namespace e2e;

class AudibleSample : public QObject {
    Q_OBJECT
  private slots:
    void music_sounds_from_first_music_to_last_fade();
};

void AudibleSample::music_sounds_from_first_music_to_last_fade() {
    NullSinkServer sink;
    QString why;
    if (!sink.start(why)) QSKIP(qPrintable(why));
    // The package as scripts/run-sample makes it: the document and every file it names.
    const QString pkg = make_player_package(sink.folder());
    QVERIFY(!pkg.isEmpty());
    const QString helpers = QStringLiteral(VIMBREL_SOURCE_DIR "/helpers");
    QVERIFY(QFile::copy(helpers + "/sample_sho/sample_slideshow.sho", pkg + "/rsc/vimbrel.sho"));
    for (const QString& name : QDir(helpers + "/sample_rsc").entryList(QDir::Files))
        QVERIFY(QFile::copy(helpers + "/sample_rsc/" + name, pkg + "/rsc/" + name));

    const auto played = sink.play_recorded(pkg, 150000);
    QVERIFY2(played.finished, qPrintable(played.err.right(1000)));
    QCOMPARE(played.exit_code, 0);
    // The show's one piece of music: played once, faded in, carried through every slide, faded
    // out over the last exit, stopped at its end.
    const auto plays = event_times(played.trace, "# sound play ");
    const auto stops = event_times(played.trace, "# sound stop ");
    QCOMPARE(plays.size(), std::size_t{1});
    QCOMPARE(stops.size(), std::size_t{1});
    const auto volumes = event_times(played.trace, "# sound volume ");
    const auto fade_out = event_times(played.trace, "StartFadeOutSound");
    // (On the wall clock the stop may come before the fade-out's last step.)
    QVERIFY2(
        volumes.size() >= 39 && !fade_out.empty(),
        qPrintable(
            QString("%1 volume steps, %2 fade-outs").arg(volumes.size()).arg(fade_out.size())));
    const double faded_in = volumes[19] - plays[0];  // the 20th step: full volume
    const double fading = fade_out.back() - plays[0];
    const double length = stops[0] - plays[0];
    QVERIFY2(length > 50, qPrintable(QString::number(length)));

    const Recording rec(played.recording);
    QVERIFY2(rec.ok(), "sox could not read the recording");
    const double start = rec.onset(0.001, 0.2);
    // The server started, so silence means the show made no sound: that is a failure.
    QVERIFY2(start >= 0, "nothing reached the null sink although its sound server runs");
    QVERIFY2(rec.seconds() > start + length,
             qPrintable(QString("recorded %1 s, music from %2 s for %3 s")
                            .arg(rec.seconds())
                            .arg(start)
                            .arg(length)));
    // Every second: heard while it fades in and out, loud at full volume, silent once stopped.
    QStringList quiet;
    for (double t = 0; t + 1 <= length; t += 1) {
        const double v = rec.rms(start + t, 1);
        const bool full = t >= faded_in && t + 1 <= fading;
        if (v < (full ? 0.02 : 0.001)) quiet << QString("%1 s: %2").arg(t).arg(v, 0, 'f', 4);
    }
    QVERIFY2(quiet.isEmpty(), qPrintable("too quiet at " + quiet.join(", ")));
    if (rec.seconds() > start + length + 1) QVERIFY(rec.rms(start + length + 0.5, 0.5) < 0.001);
}

QTEST_GUILESS_MAIN(AudibleSample)
#include "test_audible_sample.moc"
