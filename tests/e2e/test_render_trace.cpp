// vimbrel-render --trace end to end: the command line contract, the order and times in which
// slides start (synced and unsynced chains), the standalone pre-fetch with its bar, a video slide,
// and that a show's trace does not depend on the machine.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

#include "e2e_support.h"

using namespace e2e;

namespace {

constexpr double FRAME = 1.0 / 30;

QString start_of(int n) {
    return QStringLiteral("startEntryAnimation slide::%1").arg(n);
}

// Times of every "startEntryAnimation slide::N" line, in trace order, as (N, time).
QList<QPair<int, double>> starts(const std::vector<TraceLine>& trace) {
    QList<QPair<int, double>> out;
    static const QRegularExpression re("^startEntryAnimation slide::(\\d+)$");
    for (const auto& t : trace)
        if (auto m = re.match(t.text); m.hasMatch()) out.append({m.captured(1).toInt(), t.time});
    return out;
}

}  // namespace

class RenderTrace : public QObject {
    Q_OBJECT
  private slots:
    void command_line_errors_data();
    void command_line_errors();
    void unreadable_show_data();
    void unreadable_show();
    void chain_of_synced_and_unsynced_slides();
    void same_show_same_trace();
    void quiet_unless_verbose();
    void fps_sets_the_frame_grid();
    void standalone_prefetch_order_and_bar();
    void package_names_stay_in_rsc();
    void video_slide();
};

void RenderTrace::command_line_errors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no show") << QStringList{"--trace"};
    QTest::newRow("unknown option") << QStringList{"x.sho", "--frobnicate"};
    QTest::newRow("two shows") << QStringList{"a.sho", "b.sho"};
    QTest::newRow("snapshot without =") << QStringList{"x.sho", "--snapshot", "1.png"};
    QTest::newRow("snapshot negative time") << QStringList{"x.sho", "--snapshot", "-1=a.png"};
    QTest::newRow("snapshot without file") << QStringList{"x.sho", "--snapshot", "1="};
    QTest::newRow("fps zero") << QStringList{"x.sho", "--fps", "0"};
    QTest::newRow("fps fraction") << QStringList{"x.sho", "--fps", "2.5"};
    QTest::newRow("fps not a number") << QStringList{"x.sho", "--fps", "abc"};
    QTest::newRow("fps huge") << QStringList{"x.sho", "--fps", "1e9"};
    QTest::newRow("fps missing") << QStringList{"x.sho", "--fps"};
    // Refused before the run, not after it.
    QTest::newRow("snapshot into a missing folder")
        << QStringList{"x.sho", "--snapshot", "1=/nonexistent-vimbrel/a.png"};
    QTest::newRow("snapshot after the time limit")
        << QStringList{"x.sho", "--max-seconds", "10", "--snapshot", "11=a.png"};
    QTest::newRow("storage missing") << QStringList{"x.sho", "--storage"};
    QTest::newRow("storage not a folder")
        << QStringList{"x.sho", "--storage", "/nonexistent-vimbrel"};
    QTest::newRow("a show and --from") << QStringList{"x.sho", "--from", "/tmp", "--trace"};
    QTest::newRow("--from for nothing") << QStringList{"--from", "/tmp"};
    QTest::newRow("--music without --from") << QStringList{"x.sho", "--music", "/etc/hostname"};
    QTest::newRow("--frame-times without null") << QStringList{"x.sho", "--frame-times"};
    QTest::newRow("--size not WxH") << QStringList{"x.sho", "--output", "null", "--size", "800"};
}

void RenderTrace::command_line_errors() {
    QFETCH(QStringList, args);
    auto r = render(args);
    QVERIFY(r.finished);
    QCOMPARE(r.exit_code, 2);
    QVERIFY2(r.err.contains("usage: vimbrel-render SHOW"), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
}

void RenderTrace::unreadable_show_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("text");  // null: not written
    QTest::newRow("missing file") << "gone.sho" << QByteArray();
    QTest::newRow("folder without rsc/vimbrel.sho") << "package" << QByteArray();
    QTest::newRow("folder named like a document") << "folder.sho" << QByteArray();
    QTest::newRow("named pipe") << "pipe.sho" << QByteArray();
    QTest::newRow("empty file") << "empty.sho" << QByteArray("");
    QTest::newRow("no read permission") << "locked.sho" << QByteArray("<vimbrel/>");
    QTest::newRow("malformed xml") << "bad.sho" << QByteArray("<vimbrel><item>");
    QTest::newRow("not a slideshow") << "other.xml" << QByteArray("<comboboxes/>");
}

void RenderTrace::unreadable_show() {
    QFETCH(QString, name);
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (name == "package") QDir().mkpath(path + "/rsc");
    if (name == "folder.sho") QDir().mkpath(path);
    if (name == "pipe.sho") QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    if (!text.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    if (name == "locked.sho") {
        if (::geteuid() == 0) QSKIP("root reads any file");
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
    auto r = render({path, "--trace"});
    QVERIFY(r.finished);
    QCOMPARE(r.exit_code, 2);
    // One clear line naming the file.
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY2(r.err.startsWith("vimbrel-render: cannot read ") && r.err.contains(name),
             qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
}

// Slide 0 synced, slide 1 not, slide 2 last: 1 starts at 0's exit start (while 0 is still
// leaving), 2 only when 1's exit has ended; every slide starts once, in order; the end of the
// last exit closes the show.
void RenderTrace::chain_of_synced_and_unsynced_slides() {
    QTemporaryDir dir;
    std::vector<vimbrel::SlideSettings> slides;
    for (int i = 0; i < 3; ++i) {
        auto s = slide_of(make_picture(dir.filePath(QString("p%1.png").arg(i)), 160, 96, Qt::red));
        s.entry_speed = 1;  // e = 1, display time 0: t_out = 1.2, t_end = 2.2
        s.exit_speed = i == 0 ? 3 : 1;
        s.exit_sync = i != 1;
        slides.push_back(s);
    }
    auto r = render({write_show(dir.filePath("chain.sho"), slides), "--trace"});
    QVERIFY(r.finished);
    QCOMPARE(r.exit_code, 0);
    const auto trace = parse_trace(r.out_lines());

    const auto s = starts(trace);
    QCOMPARE(s.size(), 3);
    for (int i = 0; i < 3; ++i) QCOMPARE(s[i].first, i);
    const double t0 = s[0].second, t1 = s[1].second, t2 = s[2].second;
    QVERIFY(t0 >= 0 && t0 < FRAME);
    // Slide 0's exit starts at 1.2 s after its start; slide 1 starts then, before 0 has left.
    QVERIFY2(std::abs(t1 - (t0 + 1.2)) <= FRAME + 1e-6, qPrintable(QString::number(t1)));
    const double exit0_end = time_of(trace, "ExitEnded :0");
    QVERIFY(exit0_end > t1);
    QVERIFY(std::abs(exit0_end - (t0 + 1.2 + 3)) <= FRAME + 1e-6);
    // Slide 1 is not synced: 2 starts when 1's exit has ended (1.2 + 1 after 1's start).
    const double exit1_end = time_of(trace, "ExitEnded :1");
    QVERIFY(exit1_end >= 0);
    QCOMPARE(t2, exit1_end);
    QVERIFY(std::abs(t2 - (t1 + 2.2)) <= FRAME + 1e-6);
    // The last exit's end closes the show, once.
    QCOMPARE(time_of(trace, "inside ClosePreview"), time_of(trace, "ExitEnded :2"));
    QCOMPARE(count_of(trace, "is_preview_on = true; making holders invisible"), 1);
    // Every line, log line or sound and video event, carries a virtual time with three decimals.
    static const QRegularExpression line_form("^\\[\\d+\\.\\d{3}\\] .*$");
    for (const QString& l : r.out_lines()) QVERIFY2(line_form.match(l).hasMatch(), qPrintable(l));
}

// Loads take no virtual time, so a show with music and pictures gives the same trace on every
// run, however the machine's load times vary.
void RenderTrace::same_show_same_trace() {
    QTemporaryDir dir;
    auto a = slide_of(make_picture(dir.filePath("a.jpg"), 1600, 800, Qt::blue));
    a.music_line =
        QUrl::fromLocalFile(make_tone(dir.filePath("tone.mp3"), 2)).toString().toStdString();
    if (!have_ffmpeg()) a.music_line = std::string(vimbrel::NO_MUSIC);
    a.music_fadein = true;
    a.entry_speed = 3;
    a.slide_time = 2;
    a.slide_effect = "zoom-in";
    a.exit_sync = true;
    auto b = slide_of(make_picture(dir.filePath("b.png"), 500, 900, Qt::green));
    b.music_line = std::string(vimbrel::CONT_MUSIC);
    b.caption_text = "Hello";
    const QString show = write_show(dir.filePath("twice.sho"), {a, b});

    auto first = render({show, "--trace"});
    auto second = render({show, "--trace"});
    QCOMPARE(first.exit_code, 0);
    QCOMPARE(second.exit_code, 0);
    QVERIFY(first.out_lines().size() > 20);
    QCOMPARE(first.out, second.out);
    if (have_ffmpeg()) {
        // The music played silently: its channel was opened, faded in and stopped at the end.
        QVERIFY2(
            first.out.contains(QRegularExpression("# sound play \\d file:.*tone\\.mp3 loops \\d+")),
            qPrintable(first.out));
        QVERIFY(first.out.contains(QRegularExpression("# sound volume \\d 0\\.\\d{3}")));
        QVERIFY(first.out.contains(QRegularExpression("# sound stop \\d")));
        // Each event at the virtual time it happened: the play at the entry step, the fade-in's
        // 20 steps of 150 ms over the 3 s entry, in order, the stop when the show closes.
        const auto trace = parse_trace(first.out_lines());
        std::vector<std::pair<double, QString>> sound;
        for (const auto& t : trace)
            if (t.text.startsWith("# sound "))
                sound.emplace_back(t.time, t.text.section(' ', 2, 2));
        QVERIFY(sound.size() >= 22);
        QCOMPARE(sound.front().second, QString("play"));
        QCOMPARE(sound.front().first, time_of(trace, "inside PlaySound"));
        for (int i = 1; i <= 20; ++i) {
            QCOMPARE(sound[i].second, QString("volume"));
            QVERIFY2(std::abs(sound[i].first - sound.front().first - 0.15 * i) <= FRAME + 1e-6,
                     qPrintable(QString::number(sound[i].first)));
        }
        QCOMPARE(sound.back().second, QString("stop"));
        QCOMPARE(sound.back().first, time_of(trace, "inside ClosePreview"));
    }
}

// Nothing is printed unless asked: --verbose puts the engine's log lines on standard error,
// and leaves the trace on standard output exactly as it is without it.
void RenderTrace::quiet_unless_verbose() {
    QTemporaryDir dir;
    auto s = slide_of(make_picture(dir.filePath("a.png"), 80, 48, Qt::gray));
    s.caption_text = "Hi";
    const QString show = write_show(dir.filePath("one.sho"), {s});
    const QString engine_line = "vimbrel.engine: inside XMLPlayer constructor";

    auto quiet = render({show});
    QCOMPARE(quiet.exit_code, 0);
    QVERIFY(quiet.out.isEmpty());
    QVERIFY2(!quiet.err.contains("vimbrel.engine"), qPrintable(quiet.err));

    auto verbose = render({show, "--verbose"});
    QCOMPARE(verbose.exit_code, 0);
    QVERIFY(verbose.out.isEmpty());
    QVERIFY2(verbose.err.contains(engine_line), qPrintable(verbose.err));
    QVERIFY(verbose.err.contains("vimbrel.engine: ShowCaption slide::0"));

    auto traced = render({show, "--trace"});
    auto both = render({show, "--trace", "--verbose"});
    QCOMPARE(both.exit_code, 0);
    QCOMPARE(both.out, traced.out);
    QVERIFY(traced.out.startsWith("[0.000] inside XMLPlayer constructor\n"));
    QVERIFY(!traced.err.contains("vimbrel.engine"));
    QVERIFY(both.err.contains(engine_line));
}

// Timeline steps run on the first frame at or after their time, on the rate --fps gives.
void RenderTrace::fps_sets_the_frame_grid() {
    QTemporaryDir dir;
    auto s = slide_of(make_picture(dir.filePath("a.png"), 80, 48, Qt::gray));
    const QString show = write_show(dir.filePath("one.sho"), {s});
    // The exit of a quick slide ends 2.2 s after its start at 0.
    for (int fps : {7, 30}) {
        auto r = render({show, "--trace", "--fps", QString::number(fps)});
        QCOMPARE(r.exit_code, 0);
        const double end = time_of(parse_trace(r.out_lines()), "ExitEnded :0");
        const double expected = std::ceil(2.2 * fps - 1e-9) / fps;
        QVERIFY2(
            std::abs(end - expected) < 0.0006 || std::abs(end - (expected + 1.0 / fps)) < 0.0006,
            qPrintable(QString("%1 fps: %2").arg(fps).arg(end)));
    }
}

// Names in a package's document, each a slide: the picture is read from rsc/ under its file-name
// part (non-ASCII names included, whatever their escape), and never from outside rsc/. A slide
// whose file is missing is passed over and listed on standard error; the show still closes.
void RenderTrace::package_names_stay_in_rsc() {
    struct Case {
        QString name;  // the document's `name`
        QString file;  // where the picture lies, relative to the package; empty: nowhere
        bool found;
    };
    const QString long_name = QString(240, 'L') + ".png";
    std::vector<Case> cases{
        {"caf\u00e9 1.png", "rsc/caf\u00e9 1.png", true},
        {"\u65e5\u672c.png", "rsc/\u65e5\u672c.png", true},
        {"\U0001F600.png", "rsc/\U0001F600.png", true},
        {"h#1?%41.png", "rsc/h#1?%41.png", true},
        {long_name, "rsc/" + long_name, true},
        {"../outside.png", "outside.png", false},
        {"sub/../../outside2.png", "outside2.png", false},
        {"", "../absolute.png", false},  // named by its absolute path, below
        {"..", "", false},
    };
    QTemporaryDir dir;
    const QString pkg = dir.filePath("pkg");
    std::vector<vimbrel::SlideSettings> slides;
    for (Case& c : cases) {
        if (c.name.isEmpty()) c.name = QDir::cleanPath(pkg + "/" + c.file);
        if (!c.file.isEmpty()) make_picture(pkg + "/" + c.file, 80, 48, Qt::red);
        slides.push_back(quick_slide("x", c.name, 100));
    }
    write_show(pkg + "/rsc/vimbrel.sho", slides);
    auto r = render({pkg, "--trace"});
    QVERIFY(r.finished);
    QCOMPARE(r.exit_code, 0);
    const auto trace = parse_trace(r.out_lines());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const bool passed_over = std::any_of(trace.begin(), trace.end(), [&](const TraceLine& t) {
            return t.text.startsWith("loadElement: cannot load image") &&
                   t.text.endsWith(QString("passing over slide %1").arg(i));
        });
        QVERIFY2(passed_over != cases[i].found, qPrintable(cases[i].name));
        // After the run, standard error lists each failure once (the pre-fetch's and the
        // slide's own load are the same failure).
        const QString listed = QString("vimbrel-render: slide %1: picture rsc/").arg(i);
        QCOMPARE(r.err.count(listed), cases[i].found ? 0 : 1);
    }
    QCOMPARE(count_of(trace, "inside ClosePreview"), 1);
}

// A package folder: every picture, then every new piece of music, is fetched once before the
// first slide, by its name escaped (a space is %20); the bar's width follows the arithmetic of
// whole files fetched plus the bytes of the current one over the total of size_mb_idx.
void RenderTrace::standalone_prefetch_order_and_bar() {
    if (!have_ffmpeg()) QSKIP("ffmpeg is needed to make the music");
    QTemporaryDir dir;
    const QString rsc = dir.filePath("pkg/rsc/");
    auto noise = [](QImage& img) {
        quint32 seed = 12345;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                img.setPixel(x, y, 0xFF000000u | (seed >> 8));
            }
    };
    make_picture(rsc + "first.png", 300, 200, Qt::black, noise);
    make_picture(rsc + "second pic.png", 200, 200, Qt::black, noise);
    make_tone(rsc + "tune.mp3", 3);

    auto s0 = quick_slide("vimbrel-storage:/vimbrel/rsc/first.png", "first.png",
                          QFileInfo(rsc + "first.png").size());
    s0.music_line = "vimbrel-storage:/vimbrel/rsc/tune.mp3";
    s0.music_name = "tune.mp3";
    s0.music_bytes = QFileInfo(rsc + "tune.mp3").size();
    auto s1 = quick_slide("vimbrel-storage:/vimbrel/rsc/second%20pic.png", "second pic.png",
                          QFileInfo(rsc + "second pic.png").size());
    s1.music_line = std::string(vimbrel::CONT_MUSIC);
    auto s2 = s1;  // the same picture again, with no music
    s2.music_line = std::string(vimbrel::NO_MUSIC);
    write_show(rsc + "vimbrel.sho", {s0, s1, s2});

    auto r = render({dir.filePath("pkg"), "--trace"});
    QVERIFY(r.finished);
    QCOMPARE(r.exit_code, 0);
    const auto trace = parse_trace(r.out_lines());

    // The fetches, in order, and then slide 0.
    QStringList order;
    for (const auto& t : trace)
        if (t.text.startsWith("Inside cacheElement") || t.text.startsWith("Inside CacheMusic") ||
            t.text.startsWith("loadElement :slide"))
            order << t.text;
    const QStringList expected{
        "Inside cacheElement: Trying to load image: rsc/first.png",
        "Inside cacheElement: Trying to load image: rsc/second%20pic.png",
        "Inside cacheElement: Trying to load image: rsc/second%20pic.png",
        "Inside CacheMusic: Trying to load:rsc/tune.mp3",
        "Inside CacheMusic: Trying to load:Continue",
        "Inside CacheMusic: Trying to load:No Music Selected",
        "loadElement :slide0",
    };
    QCOMPARE(order.mid(0, expected.size()), expected);
    // Pre-fetching takes no virtual time.
    QCOMPARE(time_of(trace, "loadElement :slide0"), 0.0);

    // The bar: sizes as the document gives them.
    const double MB = 1048576;
    const double sizes[] = {double(s0.media_bytes), double(s1.media_bytes), double(s2.media_bytes),
                            double(s0.music_bytes)};
    auto r3 = [](double v) { return std::floor(v * 1000 + 0.5) / 1000; };
    const double cumulative =
        r3((sizes[0] + sizes[3]) / MB) + r3(sizes[1] / MB) + r3(sizes[2] / MB);
    int file = -1, checked = 0, last_width = -1;
    double done_mb = 0;
    for (const auto& t : trace) {
        if (t.text.startsWith("Inside cacheElement") || t.text.endsWith("load:rsc/tune.mp3")) {
            if (file >= 0) done_mb += sizes[file] / MB;  // the previous file counts whole
            ++file;
        } else if (t.text.startsWith(" e.bytesLoaded=")) {
            const qint64 bytes = t.text.mid(15).toLongLong();
            QVERIFY(file >= 0 && file < 4);
            QVERIFY(bytes <= sizes[file]);
            last_width = int(std::ceil((done_mb + bytes / MB) / cumulative * 400 - 1e-9));
        } else if (t.text.startsWith("bar.bar_done.width=")) {
            QCOMPARE(t.text.mid(19).toInt(), last_width);
            ++checked;
        }
        if (t.text == "loadElement :slide0") break;
    }
    QVERIFY2(checked >= 4, "every file reports its progress");
    // The whole of everything has arrived: the bar is full.
    QVERIFY2(std::abs(last_width - 400) <= 1, qPrintable(QString::number(last_width)));

    // Each slide then plays, loading its picture again by the same address.
    for (int i = 0; i < 3; ++i) QCOMPARE(count_of(trace, start_of(i)), 1);
}

// A video slide of a generated 3 s clip through the real media backend: the stream is opened,
// played and closed with the show; with entry 1 s and exit 1 s its display time is 1 s.
void RenderTrace::video_slide() {
    if (!have_ffmpeg()) QSKIP("ffmpeg is needed to make the clip");
    QTemporaryDir dir;
    const QString clip = make_clip(dir.filePath("clip.mp4"), 3);
    QVERIFY(!clip.isEmpty());
    auto before = slide_of(make_picture(dir.filePath("a.png"), 400, 240, Qt::yellow));
    auto video = slide_of(clip);
    video.is_video = true;
    video.video_seconds = 3;
    auto after = slide_of(make_picture(dir.filePath("b.png"), 400, 240, Qt::cyan));
    auto r = render({write_show(dir.filePath("video.sho"), {before, video, after}), "--trace"});
    QVERIFY(r.finished);
    QCOMPARE(r.exit_code, 0);
    const auto trace = parse_trace(r.out_lines());

    QCOMPARE(count_of(trace, start_of(1)), 1);
    QCOMPARE(count_of(trace, start_of(2)), 1);
    // t_out = 0.2 + e + s = 0.2 + 1 + 1 and the exit takes 1 s: slide 2 starts 3.2 s later.
    const double t1 = time_of(trace, start_of(1)), t2 = time_of(trace, start_of(2));
    QVERIFY2(std::abs(t2 - t1 - 3.2) <= FRAME + 1e-6, qPrintable(QString::number(t2 - t1)));
    // The stream's life in the trace: opened, played, then closed when the show closes.
    QStringList video_events;
    for (const auto& t : trace)
        if (t.text.startsWith("# video ")) video_events << t.text.section(' ', 2, 2);
    QVERIFY2(video_events.size() >= 3, qPrintable(video_events.join(',')));
    QCOMPARE(video_events.first(), QString("open"));
    QVERIFY(video_events.contains("play"));
    QCOMPARE(video_events.last(), QString("close"));
    QVERIFY2(!r.out.contains("cannot load"), qPrintable(r.out));
}

QTEST_GUILESS_MAIN(RenderTrace)
#include "test_render_trace.moc"
