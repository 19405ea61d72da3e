// Audible check of the sound of videos: three video slides, each clip with a tone of its own;
// each tone sounds while its slide plays (sox finds its frequency there), the first as well as
// the later ones. Skips when PulseAudio, its recorder, sox or ffmpeg is missing.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QtTest>
#include <map>

#include "audible_support.h"

using namespace e2e;

class AudibleVideo : public QObject {
    Q_OBJECT
  private slots:
    void each_video_sounds_its_own_tone();
};

void AudibleVideo::each_video_sounds_its_own_tone() {
    NullSinkServer sink;
    QString why;
    if (!sink.start(why)) QSKIP(qPrintable(why));
    const QString pkg = make_player_package(sink.folder());
    QVERIFY(!pkg.isEmpty());
    const std::vector<int> tones = {440, 660, 990};
    std::vector<vimbrel::SlideSettings> slides;
    for (std::size_t i = 0; i < tones.size(); ++i) {
        const QString name = QString("clip%1.mp4").arg(i);
        auto r = run_program("ffmpeg", {"-v",
                                        "error",
                                        "-y",
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        "testsrc2=size=320x192:rate=25:duration=3",
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        QString("sine=frequency=%1:duration=3").arg(tones[i]),
                                        "-filter:a",
                                        "volume=3",
                                        "-c:v",
                                        "libx264",
                                        "-pix_fmt",
                                        "yuv420p",
                                        "-c:a",
                                        "aac",
                                        "-shortest",
                                        pkg + "/rsc/" + name});
        QVERIFY2(r.exit_code == 0, qPrintable(r.err));
        auto s = quick_slide("vimbrel-storage:/vimbrel/rsc/" + name, name,
                             QFileInfo(pkg + "/rsc/" + name).size());
        s.is_video = true;
        s.video_seconds = 3;
        slides.push_back(s);
    }
    write_show(pkg + "/rsc/vimbrel.sho", slides);

    const auto played = sink.play_recorded(pkg, 90000);
    QVERIFY2(played.finished, qPrintable(played.err.right(1000)));
    QCOMPARE(played.exit_code, 0);
    // Each stream's last play is its slide's (the pre-fetch played and paused each before).
    std::map<int, double> slide_play;
    for (const auto& t : played.trace)
        if (t.text.startsWith("# video play "))
            slide_play[t.text.section(' ', 3, 3).toInt()] = t.time;
    QCOMPARE(slide_play.size(), tones.size());
    std::vector<double> at;
    for (const auto& [id, time] : slide_play) at.push_back(time);
    std::sort(at.begin(), at.end());

    const Recording rec(played.recording);
    QVERIFY2(rec.ok(), "sox could not read the recording");
    // The first slide's sound: the first that lasts (a pre-fetch never sounds).
    const double start = rec.onset(0.02, 0.5);
    // The server started, so silence means the show made no sound: that is a failure.
    QVERIFY2(start >= 0, "nothing reached the null sink although its sound server runs");
    for (std::size_t i = 0; i < tones.size(); ++i) {
        const double from = start + (at[i] - at[0]) + 0.3;
        QVERIFY2(rec.seconds() > from + 2, qPrintable(QString::number(rec.seconds())));
        const double f = rec.frequency(from, 2);
        const double level = rec.rms(from, 2);
        QVERIFY2(std::abs(f - tones[i]) < 0.05 * tones[i] && level > 0.05,
                 qPrintable(QString("slide %1: %2 Hz at level %3 from %4 s (tone %5 Hz)")
                                .arg(i)
                                .arg(f)
                                .arg(level)
                                .arg(from)
                                .arg(tones[i])));
    }
}

QTEST_GUILESS_MAIN(AudibleVideo)
#include "test_audible_video.moc"
