// vimbrel-render --output end to end: the MP4 file against the show's timeline (ffprobe), its
// pictures against --snapshot, the same file on every run, a video slide's frames in order, a
// smooth slow zoom, interrupted and refused renders, and a show made from a folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include <signal.h>

#include "e2e_support.h"

using namespace e2e;

namespace {

Run ffprobe(const QStringList& args) {
    return run_program("ffprobe", QStringList{"-v", "error"} + args);
}

// "key=value" lines of ffprobe's -show_entries output for one stream ("v:0", "a:0").
QMap<QString, QString> stream_info(const QString& file, const QString& stream) {
    auto r = ffprobe({"-select_streams", stream, "-count_frames", "-show_entries",
                      "stream=codec_name,pix_fmt,width,height,sample_rate,channels,nb_read_frames,"
                      "duration",
                      "-of", "default=noprint_wrappers=1", file});
    QMap<QString, QString> out;
    for (const QString& line : r.out_lines())
        out.insert(line.section('=', 0, 0), line.section('=', 1));
    return out;
}

// Every video frame of `file` as 8-bit grey levels, `w` x `h` each.
std::vector<QByteArray> grey_frames(const QString& file, const QString& raw, int w, int h) {
    run_program("ffmpeg",
                {"-v", "error", "-y", "-i", file, "-f", "rawvideo", "-pix_fmt", "gray", raw});
    QFile f(raw);
    std::vector<QByteArray> frames;
    if (!f.open(QIODevice::ReadOnly)) return frames;
    const QByteArray all = f.readAll();
    for (qsizetype at = 0; at + w * h <= all.size(); at += w * h)
        frames.push_back(all.mid(at, w * h));
    return frames;
}

// The video frame with index `n` as a PNG.
QString frame_png(const QString& file, int n, const QString& png) {
    run_program("ffmpeg", {"-v", "error", "-y", "-i", file, "-vf",
                           QStringLiteral("select=eq(n\\,%1)").arg(n), "-frames:v", "1", png});
    return png;
}

double psnr(const QString& a, const QString& b) {
    auto r = run_program("ffmpeg", {"-i", a, "-i", b, "-lavfi", "psnr", "-f", "null", "-"});
    static const QRegularExpression re("average:([0-9.]+|inf)");
    const auto m = re.match(r.err);
    if (!m.hasMatch()) return -1;
    return m.captured(1) == "inf" ? 1000 : m.captured(1).toDouble();
}

// A photo-like picture: smooth gradients and a few soft shapes.
QString make_photo(const QString& path, int w, int h) {
    return make_picture(path, w, h, Qt::black, [&](QImage& img) {
        QPainter p(&img);
        QLinearGradient g(0, 0, w, h);
        g.setColorAt(0, QColor(40, 90, 160));
        g.setColorAt(1, QColor(230, 180, 90));
        p.fillRect(img.rect(), g);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(200, 60, 60));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(w * 0.3, h * 0.4), w * 0.12, w * 0.12);
        p.setBrush(QColor(60, 170, 80));
        p.drawRect(QRectF(w * 0.6, h * 0.55, w * 0.2, h * 0.25));
    });
}

// A 30 fps clip of a white bar on black moving right by 4 of its 320 pixels per frame.
QString make_bar_clip(const QString& path, double seconds) {
    auto r = run_program("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                    QStringLiteral("color=c=black:s=320x192:r=30:d=%1[bg];"
                                                   "color=c=white:s=6x192:r=30:d=%1[bar];"
                                                   "[bg][bar]overlay=x='n*4':y=0:shortest=1")
                                        .arg(seconds),
                                    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-an", path});
    return r.exit_code == 0 ? path : QString();
}

// The grey-weighted centre of the columns of `frame` brighter than `threshold`; -1 when none.
double bright_centre_x(const QByteArray& frame, int w, int h, int threshold) {
    double sum = 0, weight = 0;
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; ++x) {
            const int v = static_cast<unsigned char>(frame[y * w + x]);
            if (v > threshold) {
                sum += x * double(v);
                weight += v;
            }
        }
    return weight > 0 ? sum / weight : -1;
}

// Inserts an EXIF block with DateTimeOriginal `date` ("YYYY:MM:DD HH:MM:SS") after a JPEG's
// start marker: a little-endian TIFF header, IFD0 with the pointer to the EXIF IFD, and that IFD
// with the one tag.
bool add_exif_date(const QString& jpeg, const QString& date) {
    QFile f(jpeg);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = f.readAll();
    f.close();
    auto u16 = [](QByteArray& b, int v) { b.append(char(v & 0xff)).append(char(v >> 8 & 0xff)); };
    auto u32 = [&](QByteArray& b, int v) {
        u16(b, v & 0xffff);
        u16(b, v >> 16);
    };
    QByteArray tiff("II*\0", 4);
    u32(tiff, 8);
    u16(tiff, 1);  // IFD0: one entry, the EXIF IFD at 26
    u16(tiff, 0x8769);
    u16(tiff, 4);
    u32(tiff, 1);
    u32(tiff, 26);
    u32(tiff, 0);
    u16(tiff, 1);  // EXIF IFD: DateTimeOriginal, 20 ASCII bytes at 44
    u16(tiff, 0x9003);
    u16(tiff, 2);
    u32(tiff, 20);
    u32(tiff, 44);
    u32(tiff, 0);
    tiff.append(date.toLatin1()).append('\0');
    QByteArray app1("\xff\xe1", 2);
    const int length = 2 + 6 + tiff.size();
    app1.append(char(length >> 8)).append(char(length & 0xff));
    app1.append("Exif\0\0", 6).append(tiff);
    bytes.insert(2, app1);
    if (!f.open(QIODevice::WriteOnly)) return false;
    return f.write(bytes) == bytes.size();
}

}  // namespace

class RenderMp4 : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void file_matches_the_timeline();
    void frame_matches_snapshot();
    void same_frames_every_run_and_video_in_order();
    void slow_zoom_is_smooth();
    void interrupted_render_leaves_no_file();
    void refused_targets_data();
    void refused_targets();
    void frame_times_line();
    void from_folder_in_date_order();
    void fade_in_follows_the_volume_steps();
};

void RenderMp4::initTestCase() {
    if (!have_ffmpeg() || QStandardPaths::findExecutable("ffprobe").isEmpty())
        QSKIP("ffmpeg and ffprobe are needed");
}

// Two 1 s fades at 1280x720 and 25 fps: as many frames as the trace's clock ran, the codecs and
// size asked for, the index before the data, and the 5:3 stage centred between black bands.
void RenderMp4::file_matches_the_timeline() {
    QTemporaryDir dir;
    auto a = slide_of(make_picture(dir.filePath("a.png"), 800, 480, Qt::white));
    a.slide_time = 2;
    auto b = slide_of(make_picture(dir.filePath("b.png"), 800, 480, Qt::white));
    const QString show = write_show(dir.filePath("two.sho"), {a, b});
    const QString mp4 = dir.filePath("two.mp4");
    auto r = render({show, "--output", mp4, "--size", "1280x720", "--fps", "25"});
    QVERIFY2(r.finished && r.exit_code == 0, qPrintable(r.err));
    auto trace = render({show, "--trace", "--fps", "25"}).out_lines();
    QVERIFY(!trace.isEmpty());
    const double closed = parse_trace({trace.last()}).front().time;
    const int frames = static_cast<int>(std::lround(closed * 25)) + 1;

    const auto v = stream_info(mp4, "v:0");
    QCOMPARE(v.value("codec_name"), QString("h264"));
    QCOMPARE(v.value("pix_fmt"), QString("yuv420p"));
    QCOMPARE(v.value("width"), QString("1280"));
    QCOMPARE(v.value("height"), QString("720"));
    QCOMPARE(v.value("nb_read_frames").toInt(), frames);
    QVERIFY2(std::abs(v.value("duration").toDouble() - frames / 25.0) <= 1.0 / 25 + 1e-6,
             qPrintable(v.value("duration")));
    const auto au = stream_info(mp4, "a:0");
    QCOMPARE(au.value("codec_name"), QString("aac"));
    QCOMPARE(au.value("sample_rate"), QString("48000"));
    QCOMPARE(au.value("channels"), QString("2"));
    QVERIFY(std::abs(au.value("duration").toDouble() - frames / 25.0) < 0.05);

    QFile f(mp4);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(1 << 16);
    QVERIFY(head.indexOf("moov") >= 0 && head.indexOf("moov") < head.indexOf("mdat"));

    // 1.5 s: the first slide fully shown. The stage is 1200x720 at x 40.
    const QImage img(frame_png(mp4, 37, dir.filePath("f.png")));
    QCOMPARE(img.size(), QSize(1280, 720));
    QVERIFY(qGray(img.pixel(20, 360)) < 20 && qGray(img.pixel(1260, 360)) < 20);
    QVERIFY(qGray(img.pixel(60, 360)) > 235 && qGray(img.pixel(640, 20)) > 235);
}

// A frame half-way through a zoom, at the video's own size, against the snapshot of the same
// time: the same picture but for the encoder's loss.
void RenderMp4::frame_matches_snapshot() {
    QTemporaryDir dir;
    auto s = slide_of(make_photo(dir.filePath("photo.jpg"), 1600, 960));
    s.slide_effect = "zoom-in";
    s.slide_time = 4;
    const QString show = write_show(dir.filePath("zoom.sho"), {s});
    const QString mp4 = dir.filePath("zoom.mp4");
    const QString png = dir.filePath("snap.png");
    auto r = render({show, "--output", mp4, "--snapshot", "2.5=" + png});
    QVERIFY2(r.finished && r.exit_code == 0, qPrintable(r.err));
    const double db = psnr(frame_png(mp4, 75, dir.filePath("f75.png")), png);
    QVERIFY2(db >= 35, qPrintable(QString::number(db)));
    // And not merely alike: the next frames have moved on.
    QVERIFY(psnr(frame_png(mp4, 90, dir.filePath("f90.png")), png) < db);
}

// A picture, a 3 s video slide and a picture: two runs give the same frames, the clip's bar
// only ever moves right, a step every frame while the clip plays, and a snapshot during the clip
// shows the frame the MP4 has.
void RenderMp4::same_frames_every_run_and_video_in_order() {
    QTemporaryDir dir;
    const QString clip = make_bar_clip(dir.filePath("bar.mp4"), 3);
    QVERIFY(!clip.isEmpty());
    auto before = slide_of(make_photo(dir.filePath("a.jpg"), 800, 480));
    auto video = slide_of(clip);
    video.is_video = true;
    video.video_seconds = 3;
    video.entry_effect = "fade-in";
    video.exit_effect = "fade-out";
    auto after = slide_of(make_photo(dir.filePath("b.jpg"), 640, 480));
    const QString show = write_show(dir.filePath("v.sho"), {before, video, after});
    const QString one = dir.filePath("one.mp4"), two = dir.filePath("two.mp4");
    for (const QString& out : {one, two}) {
        auto r = render({show, "--output", out, "--size", "400x240"});
        QVERIFY2(r.finished && r.exit_code == 0, qPrintable(r.err));
    }
    const QString md5 = framemd5(one);
    QVERIFY(md5.count('\n') > 60);
    QCOMPARE(framemd5(two), md5);

    // The video slide alone, found by its black surround and its bright bar.
    auto trace = parse_trace(render({show, "--trace"}).out_lines());
    const double start = time_of(trace, "startEntryAnimation slide::1");
    const double end = time_of(trace, "startEntryAnimation slide::2");
    QVERIFY(start > 0 && end > start);
    const auto frames = grey_frames(one, dir.filePath("one.raw"), 400, 240);
    std::vector<double> xs;
    for (int k = static_cast<int>(std::ceil(start * 30)) + 1; k < end * 30 - 1; ++k) {
        const double x = bright_centre_x(frames.at(k), 400, 240, 60);
        if (x >= 0) xs.push_back(x);
    }
    QVERIFY2(xs.size() > 45, qPrintable(QString::number(xs.size())));
    int steps = 0;
    for (std::size_t i = 1; i < xs.size(); ++i) {
        QVERIFY2(
            xs[i] >= xs[i - 1] - 0.25,
            qPrintable(QStringLiteral("frame %1: %2 after %3").arg(i).arg(xs[i]).arg(xs[i - 1])));
        steps += xs[i] > xs[i - 1] + 1;
    }
    QVERIFY2(steps >= int(xs.size()) - 3, qPrintable(QString::number(steps)));

    // A snapshot in the middle of the clip is the MP4's frame of that time.
    const double mid = std::round((start + end) / 2 * 30) / 30;
    const QString full = dir.filePath("full.mp4"), png = dir.filePath("mid.png");
    auto r = render({show, "--output", full, "--snapshot", QString::number(mid) + "=" + png});
    QVERIFY2(r.finished && r.exit_code == 0, qPrintable(r.err));
    const double db = psnr(frame_png(full, int(std::lround(mid * 30)), dir.filePath("m.png")), png);
    QVERIFY2(db >= 35, qPrintable(QString::number(db)));
}

// A 10 s zoom-in toward the centre on a picture with one dark dot off the centre: the dot's
// centre (the darkness-weighted mean column, to a fraction of a pixel) on every frame of a
// lossless render moves outward on every frame of the zoom, by steps that never jump.
void RenderMp4::slow_zoom_is_smooth() {
    QTemporaryDir dir;
    auto s = slide_of(make_picture(dir.filePath("dot.png"), 800, 480, Qt::white, [](QImage& img) {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::black);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(500, 240), 12, 12);
    }));
    s.slide_effect = "zoom-in";
    s.slide_time = 10;
    s.crop = true;
    const QString show = write_show(dir.filePath("zoom.sho"), {s});
    const QString mp4 = dir.filePath("zoom.mp4");
    auto r = render({show, "--output", mp4, "--crf", "0", "--preset", "ultrafast"});
    QVERIFY2(r.finished && r.exit_code == 0, qPrintable(r.err));
    auto trace = parse_trace(render({show, "--trace"}).out_lines());
    const double closed = trace.back().time;
    const auto frames = grey_frames(mp4, dir.filePath("zoom.raw"), 800, 480);
    // Dark-weighted centre of the dot's row band.
    auto dot_x = [&](const QByteArray& f) {
        double sum = 0, weight = 0;
        for (int y = 200; y < 280; ++y)
            for (int x = 410; x < 800; ++x) {
                const double d = 255 - static_cast<unsigned char>(f[y * 800 + x]);
                if (d > 8) {
                    sum += x * d;
                    weight += d;
                }
            }
        return weight > 0 ? sum / weight : -1.0;
    };
    // From the end of the 1 s fade-in plus its pause, to the exit.
    std::vector<double> xs;
    for (int k = 2 * 30; k < static_cast<int>((closed - 6) * 30) && k < int(frames.size()); ++k)
        xs.push_back(dot_x(frames[k]));
    QVERIFY(xs.size() > 100);
    std::vector<double> steps;
    for (std::size_t i = 1; i < xs.size(); ++i) steps.push_back(xs[i] - xs[i - 1]);
    for (std::size_t i = 0; i < steps.size(); ++i)
        QVERIFY2(steps[i] > 0,
                 qPrintable(
                     QStringLiteral("frame %1 stands or goes back: %2").arg(i + 1).arg(steps[i])));
    // The zoom eases out, so its steps shrink; but from one frame to the next only a little.
    for (std::size_t i = 1; i < steps.size(); ++i)
        QVERIFY2(steps[i] < 1.5 * steps[i - 1] && steps[i] > steps[i - 1] / 1.5,
                 qPrintable(QStringLiteral("frame %1 jumps: a step of %2 after %3")
                                .arg(i + 1)
                                .arg(steps[i])
                                .arg(steps[i - 1])));
}

// Ctrl-C and a termination request in the middle of a render: no FILE, and no part of it
// left beside it.
void RenderMp4::interrupted_render_leaves_no_file() {
    QTemporaryDir dir;
    auto s = slide_of(make_photo(dir.filePath("p.jpg"), 1920, 1080));
    s.slide_time = 20;
    const QString show = write_show(dir.filePath("long.sho"), {s, s, s});
    for (int sig : {SIGINT, SIGTERM}) {
        const QString mp4 = dir.filePath(QStringLiteral("long%1.mp4").arg(sig));
        QProcess p;
        // Woken by the progress lines on standard error, not after waitForReadyRead's timeout.
        p.setReadChannel(QProcess::StandardError);
        p.start(VIMBREL_RENDER, {show, "--output", mp4, "--size", "1920x1080", "--progress"});
        QVERIFY(p.waitForStarted());
        // Until the first progress line: frames are being written.
        QString err;
        while (!err.contains("progress") && p.state() == QProcess::Running) {
            p.waitForReadyRead(10000);
            err += QString::fromUtf8(p.readAllStandardError());
        }
        QVERIFY2(err.contains("progress percent="), qPrintable(err));
        // Never kill(0, ...): that would signal this test's own process group.
        QVERIFY2(p.state() == QProcess::Running && p.processId() > 0, qPrintable(err));
        ::kill(static_cast<pid_t>(p.processId()), sig);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 130);
        QVERIFY(!QFile::exists(mp4));
        QCOMPARE(QDir(dir.path()).entryList({"*.part*"}, QDir::Files | QDir::Hidden).size(), 0);
    }
}

void RenderMp4::refused_targets_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("says");
    QTest::newRow("missing folder") << "nowhere/x.mp4"
                                    << "does not exist";
    QTest::newRow("a folder") << "."
                              << "is a folder";
    QTest::newRow("odd size") << "x.mp4 --size 801x480"
                              << "--size";
    QTest::newRow("bad preset") << "x.mp4 --preset warp"
                                << "--preset";
    QTest::newRow("crf out of range") << "x.mp4 --crf 60"
                                      << "--crf";
}

// Bad targets and settings: exit 2 before anything is drawn, the reason on the first line.
void RenderMp4::refused_targets() {
    QFETCH(QString, output);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString show = write_show(
        dir.filePath("a.sho"), {slide_of(make_picture(dir.filePath("a.png"), 80, 48, Qt::red))});
    QStringList args{show, "--output"};
    for (const QString& part : output.split(' '))
        args << (part == output.split(' ').first() ? dir.filePath(part) : part);
    auto r = render(args);
    QCOMPARE(r.exit_code, 2);
    QVERIFY2(r.err.split('\n').first().contains(says), qPrintable(r.err));
    QCOMPARE(QDir(dir.path()).entryList({"*.mp4*"}, QDir::Files | QDir::Hidden).size(), 0);
}

void RenderMp4::frame_times_line() {
    QTemporaryDir dir;
    const QString show =
        write_show(dir.filePath("a.sho"), {slide_of(make_photo(dir.filePath("a.jpg"), 800, 480))});
    auto r = render({show, "--output", "null", "--size", "1280x720", "--frame-times"});
    QVERIFY2(r.finished && r.exit_code == 0, qPrintable(r.err));
    static const QRegularExpression re("^frames (\\d+) p50 [0-9.]+ ms p99 [0-9.]+ ms$");
    static const QRegularExpression cpu("^processor p50 [0-9.]+ ms p99 [0-9.]+ ms$");
    const QStringList lines = r.out_lines();
    QVERIFY2(lines.size() >= 2, qPrintable(r.out));
    const auto m = re.match(lines[lines.size() - 2]);
    QVERIFY2(m.hasMatch(), qPrintable(r.out));
    QVERIFY(m.captured(1).toInt() > 30);
    QVERIFY2(cpu.match(lines.last()).hasMatch(), qPrintable(r.out));
    QCOMPARE(QDir(dir.path()).entryList({"*.mp4*", "null*"}, QDir::Files | QDir::Hidden).size(), 0);
}

// Twelve pictures, all dated, two of them taken out of the order of their names, and a tone:
// twelve slides in the order taken, the music started once and faded out at the end, and the
// saved show names its media by file: URLs.
void RenderMp4::from_folder_in_date_order() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("photos");
    QStringList order;  // names in the order taken
    for (int i = 1; i <= 12; ++i) {
        const QString name = QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar('0'));
        const QString path = make_picture(folder + "/" + name, 160, 96, QColor(i * 20, 0, 0));
        // p03 was taken last and p09 first.
        const int day = i == 3 ? 28 : i == 9 ? 1 : i + 1;
        QVERIFY(
            add_exif_date(path, QStringLiteral("2024:05:%1 10:00:00").arg(day, 2, 10, QChar('0'))));
        order << name;
    }
    order.removeAll("p09.jpg");
    order.prepend("p09.jpg");
    order.removeAll("p03.jpg");
    order.append("p03.jpg");
    const QString tone = make_tone(dir.filePath("tone.mp3"), 4);
    const QString saved = dir.filePath("made.sho");
    auto r = render(
        {"--from", folder, "--music", tone, "--seconds", "2", "--save-show", saved, "--trace"});
    QVERIFY2(r.finished && r.exit_code == 0, qPrintable(r.err));
    const auto trace = parse_trace(r.out_lines());

    QStringList loaded;
    static const QRegularExpression re("^Inside loadElement: Trying to load image: .*/([^/]+)$");
    for (const auto& t : trace)
        if (auto m = re.match(t.text); m.hasMatch()) loaded << m.captured(1);
    QCOMPARE(loaded, order);

    int plays = 0;
    for (const auto& t : trace) plays += t.text.startsWith("# sound play ");
    QCOMPARE(plays, 1);
    const double fade = time_of(trace, "StartFadeOutSound");
    const double last = time_of(trace, "startEntryAnimation slide::11");
    QVERIFY2(fade > last && last > 0, qPrintable(QStringLiteral("%1 %2").arg(fade).arg(last)));
    QCOMPARE(count_of(trace, "StartFadeOutSound"), 1);
    QVERIFY(count_of(trace, "# sound volume 0 0.050") == 1 &&
            count_of(trace, "# sound stop 0") == 1);

    const auto doc = vimbrel::Document::load_file(saved.toStdString());
    QCOMPARE(doc.slide_count(), std::size_t(12));
    QVERIFY(QString::fromStdString(doc.slide(0).child_text("path")).startsWith("file:///"));
    QCOMPARE(QString::fromStdString(doc.slide(1).child_text("music")), QString("Continue"));
}

// A tone fading in over a 3 s entry: between each two volume steps of the trace, the MP4's sound
// has the level of the step (RMS over the window against the full level, as sox measures it).
void RenderMp4::fade_in_follows_the_volume_steps() {
    if (QStandardPaths::findExecutable("sox").isEmpty()) QSKIP("sox is needed");
    QTemporaryDir dir;
    auto s = slide_of(make_picture(dir.filePath("a.png"), 400, 240, Qt::darkBlue));
    const QString tone = make_tone(dir.filePath("tone.mp3"), 8);
    s.music_line = QUrl::fromLocalFile(tone).toString().toStdString();
    s.music_name = "tone.mp3";
    s.music_bytes = QFileInfo(tone).size();
    s.music_fadein = true;
    s.music_fadeout = false;
    s.entry_speed = 3;
    s.slide_time = 2;
    const QString show = write_show(dir.filePath("fade.sho"), {s});
    const QString mp4 = dir.filePath("fade.mp4");
    auto r = render({show, "--output", mp4});
    QVERIFY2(r.finished && r.exit_code == 0, qPrintable(r.err));
    const QString wav = dir.filePath("fade.wav");
    run_program("ffmpeg", {"-v", "error", "-y", "-i", mp4, "-map", "0:a", wav});
    auto rms = [&](double from, double seconds) {
        auto m = run_program(
            "sox", {wav, "-n", "trim", QString::number(from), QString::number(seconds), "stat"});
        for (const QString& line : m.err.split('\n'))
            if (line.startsWith("RMS     amplitude:"))
                return line.section(':', 1).trimmed().toDouble();
        return -1.0;
    };

    QList<QPair<double, double>> steps;  // (time, volume)
    static const QRegularExpression re("^# sound volume 0 ([0-9.]+)$");
    for (const auto& t : parse_trace(render({show, "--trace"}).out_lines()))
        if (auto m = re.match(t.text); m.hasMatch())
            steps.append({t.time, m.captured(1).toDouble()});
    QVERIFY2(steps.size() >= 20, qPrintable(QString::number(steps.size())));
    QCOMPARE(steps.last().second, 1.0);
    const double full = rms(steps.last().first + 0.2, 1.0);
    QVERIFY2(full > 0.02, qPrintable(QString::number(full)));
    double before = 0;
    for (int i = 0; i + 1 < steps.size(); ++i) {
        const double from = steps[i].first + 0.01, to = steps[i + 1].first - 0.01;
        if (to - from < 0.05) continue;
        const double level = rms(from, to - from) / full;
        QVERIFY2(std::abs(level - steps[i].second) < 0.05 && level > before,
                 qPrintable(QStringLiteral("at %1 s: level %2 for volume %3")
                                .arg(from)
                                .arg(level)
                                .arg(steps[i].second)));
        before = level;
    }
}

QTEST_GUILESS_MAIN(RenderMp4)
#include "test_render_mp4.moc"
