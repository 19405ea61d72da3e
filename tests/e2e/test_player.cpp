// MyVimbrel offscreen, end to end: a package folder with the player copied beside rsc/, driven by
// its test options, its trace read back. Real time and the real media backend: the shows are
// kept to a few seconds.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "e2e_support.h"

using namespace e2e;

namespace {

// A package: MyVimbrel beside rsc/; `document` (when not null) written as rsc/vimbrel.sho.
QString make_package(const QTemporaryDir& dir) {
    const QString pkg = dir.filePath("pkg");
    QDir().mkpath(pkg + "/rsc");
    QFile::copy(QStringLiteral(MYVIMBREL), pkg + "/MyVimbrel");
    return pkg;
}

// A standalone slide of the file rsc/NAME (its name as the document names it).
vimbrel::SlideSettings packaged_slide(const QString& pkg, const QString& name) {
    return quick_slide("vimbrel-storage:/vimbrel/rsc/" + QString(QUrl::toPercentEncoding(name)),
                       name, QFileInfo(pkg + "/rsc/" + name).size());
}

struct PlayerRun {
    Run run;
    std::vector<TraceLine> trace;
    QStringList player_lines;  // the player's own lines on standard error
};

PlayerRun play(const QString& pkg, QStringList args, int timeout_ms = 90000) {
    const QString trace_file = pkg + "/trace.txt";
    QFile::remove(trace_file);
    args << "--trace" << trace_file;
    PlayerRun r;
    r.run = run_program(pkg + "/MyVimbrel", args, timeout_ms, QDir::tempPath());
    QFile f(trace_file);
    if (f.open(QIODevice::ReadOnly))
        r.trace = parse_trace(QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts));
    for (const QString& l : r.run.err.split('\n'))
        if (l.startsWith("MyVimbrel:")) r.player_lines << l;
    return r;
}

// Index of the first trace line equal to `text` at or after `from`; -1 when none.
int index_of(const std::vector<TraceLine>& trace, const QString& text, int from = 0) {
    for (int i = from; i < int(trace.size()); ++i)
        if (trace[i].text == text) return i;
    return -1;
}

const QString CONSTRUCTED = "inside XMLPlayer constructor";
const QString CLICK = "# click 400 240";

}  // namespace

class Player : public QObject {
    Q_OBJECT
  private slots:
    void click_before_the_document_does_nothing();
    void inert_without_a_document_data();
    void inert_without_a_document();
    void name_with_a_space_and_replay();
    void real_mp3_and_mp4_playback();
    void one_cpu_with_24_megapixel_pictures();
};

// The click at 0 ms comes before the document can have arrived: nothing starts. The click at
// 700 ms, once it has arrived, starts the one show.
void Player::click_before_the_document_does_nothing() {
    QTemporaryDir dir;
    const QString pkg = make_package(dir);
    make_picture(pkg + "/rsc/a.png", 400, 240, Qt::red);
    write_show(pkg + "/rsc/vimbrel.sho", {packaged_slide(pkg, "a.png")});
    auto r = play(pkg, {"--click-start-at", "0", "--click-start-at", "700", "--quit-after-close",
                        "--quit-after", "60000"});
    QVERIFY(r.run.finished);
    QCOMPARE(r.run.exit_code, 0);
    const int first = index_of(r.trace, CLICK), second = index_of(r.trace, CLICK, first + 1);
    QVERIFY(first == 0 && second > first);
    QCOMPARE(count_of(r.trace, CONSTRUCTED), 1);
    QVERIFY2(index_of(r.trace, CONSTRUCTED) > second, "the show starts at the second click");
    QCOMPARE(count_of(r.trace, "startEntryAnimation slide::0"), 1);
    QVERIFY(r.player_lines.isEmpty());
}

void Player::inert_without_a_document_data() {
    QTest::addColumn<QByteArray>("document");  // null: no file
    QTest::addColumn<QString>("why");
    QTest::newRow("missing") << QByteArray() << "cannot read rsc/vimbrel.sho";
    QTest::newRow("malformed") << QByteArray("<vimbrel><item id=\"0\">")
                               << "not a slideshow document";
    QTest::newRow("another root") << QByteArray("<slides/>") << "not a slideshow document";
}

// No show can start; exactly one line on standard error says why.
void Player::inert_without_a_document() {
    QFETCH(QByteArray, document);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString pkg = make_package(dir);
    if (!document.isNull()) {
        QFile f(pkg + "/rsc/vimbrel.sho");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(document);
    }
    auto r =
        play(pkg, {"--click-start-at", "400", "--click-start-at", "800", "--quit-after", "1500"});
    QVERIFY(r.run.finished);
    QCOMPARE(r.player_lines.size(), 1);
    QVERIFY2(r.player_lines[0].contains(why), qPrintable(r.player_lines[0]));
    QCOMPARE(count_of(r.trace, CLICK), 2);
    QCOMPARE(count_of(r.trace, CONSTRUCTED), 0);
}

// A media file whose name holds a space is requested with %20 and found; at the end the
// engine's start button plays the whole show again, pre-fetch included. Back, Escape and
// Backspace pressed during the first show change nothing: a standalone show runs to its end.
void Player::name_with_a_space_and_replay() {
    QTemporaryDir dir;
    const QString pkg = make_package(dir);
    make_picture(pkg + "/rsc/my picture.png", 400, 240, Qt::blue);
    make_picture(pkg + "/rsc/b.jpg", 800, 480, Qt::yellow);
    write_show(pkg + "/rsc/vimbrel.sho",
               {packaged_slide(pkg, "my picture.png"), packaged_slide(pkg, "b.jpg")});
    auto r = play(pkg, {"--click-start-at", "300", "--keys-at", "1200", "--replays", "1",
                        "--quit-after-close"});
    QVERIFY(r.run.finished);
    QCOMPARE(r.run.exit_code, 0);
    const QString fetch = "Inside cacheElement: Trying to load image: rsc/my%20picture.png";
    const QString load = "Inside loadElement: Trying to load image: rsc/my%20picture.png";
    // Two shows, each with its pre-fetch and both slides.
    QCOMPARE(count_of(r.trace, CONSTRUCTED), 2);
    QCOMPARE(count_of(r.trace, fetch), 2);
    QCOMPARE(count_of(r.trace, load), 2);
    QCOMPARE(count_of(r.trace, "startEntryAnimation slide::0"), 2);
    QCOMPARE(count_of(r.trace, "startEntryAnimation slide::1"), 2);
    QCOMPARE(count_of(r.trace, "ExitEnded :1"), 2);
    for (const auto& t : r.trace) QVERIFY2(!t.text.contains("cannot load"), qPrintable(t.text));
    // The keys came during the first show and closed nothing.
    const int keys = index_of(r.trace, "# keys Back Escape Backspace");
    const int closed = index_of(r.trace, "inside ClosePreview");
    QVERIFY2(keys > index_of(r.trace, CONSTRUCTED) && keys < closed,
             "the keys are pressed while the first show plays");
    QCOMPARE(count_of(r.trace, "inside BackHandler"), 0);
    // The replay began after the first show had closed.
    QVERIFY(closed > 0 &&
            index_of(r.trace, CONSTRUCTED, index_of(r.trace, CONSTRUCTED) + 1) > closed);
    // Quiet unless asked: the engine's lines went to the trace only.
    QVERIFY2(!r.run.err.contains("vimbrel.engine"), qPrintable(r.run.err));

    auto verbose = play(pkg, {"--click-start-at", "300", "--quit-after-close", "--verbose"});
    QCOMPARE(verbose.run.exit_code, 0);
    QVERIFY2(verbose.run.err.contains("vimbrel.engine: " + CONSTRUCTED),
             qPrintable(verbose.run.err));
    QCOMPARE(count_of(verbose.trace, CONSTRUCTED), 1);
}

// An MP3 and an MP4 made here, played by the real media backend (not silent): the music is
// fetched, decoded and played; the video is buffered to the end, paused, and played on its slide.
void Player::real_mp3_and_mp4_playback() {
    if (!have_ffmpeg()) QSKIP("ffmpeg is needed to make the media");
    QTemporaryDir dir;
    const QString pkg = make_package(dir);
    make_picture(pkg + "/rsc/a.png", 400, 240, Qt::green);
    QVERIFY(!make_tone(pkg + "/rsc/tone.mp3", 3).isEmpty());
    QVERIFY(!make_clip(pkg + "/rsc/clip.mp4", 2).isEmpty());
    auto a = packaged_slide(pkg, "a.png");
    a.music_line = "vimbrel-storage:/vimbrel/rsc/tone.mp3";
    a.music_name = "tone.mp3";
    a.music_bytes = QFileInfo(pkg + "/rsc/tone.mp3").size();
    a.music_fadein = true;
    auto v = packaged_slide(pkg, "clip.mp4");
    v.is_video = true;
    v.video_seconds = 2;
    v.music_line = std::string(vimbrel::CONT_MUSIC);
    write_show(pkg + "/rsc/vimbrel.sho", {a, v});
    auto r = play(pkg, {"--click-start-at", "300", "--quit-after-close"});
    QVERIFY(r.run.finished);
    QCOMPARE(r.run.exit_code, 0);
    QStringList problems;
    for (const auto& t : r.trace)
        if (t.text.contains("cannot load") || t.text.contains("Failed") ||
            t.text.contains("no progress"))
            problems << t.text;
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QVERIFY(std::any_of(r.trace.begin(), r.trace.end(), [](const TraceLine& t) {
        return t.text.startsWith("# sound play 0 rsc/tone.mp3 loops ");
    }));
    // The stream: opened and paused by the pre-fetch, played on its slide, closed at the end.
    QStringList video;
    for (const auto& t : r.trace)
        if (t.text.startsWith("# video ")) video << t.text.section(' ', 2, 2);
    QCOMPARE(video.value(0), QString("open"));
    QVERIFY2(video.indexOf("pause") > 0 && video.lastIndexOf("play") > video.indexOf("pause"),
             qPrintable(video.join(',')));
    QCOMPARE(video.last(), QString("close"));
    QCOMPARE(count_of(r.trace, "ExitEnded :1"), 1);
}

// On one CPU the frame is drawn on a thread of the global pool (then sized to two) while pictures
// are decoded and converted beside it: both programs play a show of 24-megapixel photos under
// snowfall to its end instead of waiting on each other.
void Player::one_cpu_with_24_megapixel_pictures() {
    if (QStandardPaths::findExecutable("taskset").isEmpty()) QSKIP("taskset is not installed");
    QTemporaryDir dir;
    const QString pkg = make_package(dir);
    make_picture(pkg + "/rsc/big.jpg", 6000, 4000, QColor(30, 90, 160), [](QImage& img) {
        QPainter p(&img);
        p.fillRect(1000, 800, 4000, 2400, QColor(220, 180, 40));
    });
    std::vector<vimbrel::SlideSettings> slides(2, packaged_slide(pkg, "big.jpg"));
    for (auto& s : slides) {
        s.theme = "snowfall";
        s.theme_density = 9;
    }
    write_show(pkg + "/rsc/vimbrel.sho", slides);

    const QString snapshot = dir.filePath("mid.png");
    const Run rendered = run_program(
        "taskset", {"-c", "0", QStringLiteral(VIMBREL_RENDER), pkg, "--snapshot", "1=" + snapshot},
        60000);
    QVERIFY2(rendered.finished, "vimbrel-render did not finish on one CPU");
    QCOMPARE(rendered.exit_code, 0);
    QCOMPARE(QImage(snapshot).size(), QSize(800, 480));

    const Run played =
        run_program("taskset",
                    {"-c", "0", pkg + "/MyVimbrel", "--click-start-at", "300", "--quit-after-close",
                     "--quit-after", "50000", "--trace", pkg + "/trace.txt"},
                    60000, QDir::tempPath());
    QVERIFY2(played.finished, "MyVimbrel did not finish on one CPU");
    QCOMPARE(played.exit_code, 0);
    QFile f(pkg + "/trace.txt");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const auto trace = parse_trace(QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts));
    QCOMPARE(count_of(trace, "startEntryAnimation slide::1"), 1);
}

QTEST_GUILESS_MAIN(Player)
#include "test_player.moc"
