// vimbrel-render decoding pictures and video frames ahead of the clock, and blending each large
// frame in three bands on threads of its own, against the same run that decodes each picture at
// its load and each video frame as it is drawn (VIMBREL_DECODE_AHEAD=0) and blends on one thread
// (VIMBREL_DRAW_BANDS=1): the same trace, the same failures listed, the same snapshots and the
// same MP4 frames, for a show played in-app and as a package.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "e2e_support.h"

using namespace e2e;

namespace {

// vimbrel-render decoding ahead (`ahead` "1") or not ("0"), with the bands to match.
Run render_with(const QString& ahead, const QStringList& args) {
    return run_program(
        QStringLiteral(VIMBREL_RENDER), args, 240000, {},
        {{"VIMBREL_DECODE_AHEAD", ahead}, {"VIMBREL_DRAW_BANDS", ahead == "1" ? "3" : "1"}});
}

// A photo-like picture with a shape placed by `seed`, so each file is told apart.
QString make_photo(const QString& path, int w, int h, int seed) {
    return make_picture(path, w, h, Qt::black, [&](QImage& img) {
        QPainter p(&img);
        QLinearGradient g(0, 0, w, h);
        g.setColorAt(0, QColor::fromHsv(seed * 40 % 360, 180, 200));
        g.setColorAt(1, QColor::fromHsv((seed * 40 + 150) % 360, 160, 120));
        p.fillRect(img.rect(), g);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(w * (0.2 + 0.07 * seed), h * 0.5), w * 0.08, w * 0.08);
    });
}

}  // namespace

class RenderAhead : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void same_run_with_and_without_decoding_ahead_data();
    void same_run_with_and_without_decoding_ahead();

  private:
    QTemporaryDir dir_;
    std::vector<vimbrel::SlideSettings> slides_;
};

// Nine slides: photos in JPEG and PNG, fitted, filled and zoomed (decoded at twice the size),
// a missing and a broken picture that are passed over, a video, the first photo again with
// other settings, synced exits.
void RenderAhead::initTestCase() {
    if (!have_ffmpeg()) QSKIP("ffmpeg is needed");
    const QString media = dir_.filePath("media");
    QDir().mkpath(media);
    slides_.reserve(16);
    auto slide = [&](const QString& file) {
        auto s = slide_of(file);
        s.exit_sync = slides_.size() % 2 == 0;
        slides_.push_back(s);
        return &slides_.back();
    };
    auto* zoomed = slide(make_photo(media + "/a.jpg", 2400, 1600, 0));
    zoomed->slide_effect = "zoom-in";
    zoomed->slide_time = 1;
    slide(make_photo(media + "/b.png", 900, 600, 1))->crop = true;
    slide(media + "/missing.jpg");
    {
        QFile broken(media + "/broken.jpg");
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + " no picture here");
    }
    slide(media + "/broken.jpg");
    const QString clip = make_clip(media + "/clip.mp4", 2);
    QVERIFY(!clip.isEmpty());
    auto* video = slide(clip);
    video->is_video = true;
    video->video_seconds = 2;
    slide(make_photo(media + "/c.jpg", 1600, 1200, 2))->crop = true;
    slide(media + "/a.jpg")->crop = true;
    slide(make_photo(media + "/d.jpg", 3000, 2000, 3));
    slide(make_photo(media + "/e.jpg", 1200, 1800, 4))->slide_time = 1;

    QVERIFY(!write_show(dir_.filePath("show.sho"), slides_).isEmpty());
    // The package: the document in rsc/ with the media beside it, named by their file names.
    QDir().mkpath(dir_.filePath("pkg/rsc"));
    for (const QString& name : QDir(media).entryList(QDir::Files))
        QVERIFY(QFile::copy(media + "/" + name, dir_.filePath("pkg/rsc/") + name));
    QVERIFY(!write_show(dir_.filePath("pkg/rsc/vimbrel.sho"), slides_).isEmpty());
}

void RenderAhead::same_run_with_and_without_decoding_ahead_data() {
    QTest::addColumn<QString>("show");
    QTest::newRow("in-app") << dir_.filePath("show.sho");
    QTest::newRow("package") << dir_.filePath("pkg");
}

void RenderAhead::same_run_with_and_without_decoding_ahead() {
    QFETCH(QString, show);
    struct Result {
        Run run;
        QString frames;
        std::vector<QImage> snapshots;
    };
    auto run = [&](const QString& ahead) {
        Result out;
        const QString prefix =
            dir_.filePath(QStringLiteral("%1-%2-").arg(QTest::currentDataTag(), ahead));
        QStringList args{show,       "--trace",           "--fps",  "25",
                         "--output", prefix + "show.mp4", "--size", "1200x720",
                         "--preset", "ultrafast"};
        for (int i = 0; i < 14; ++i)
            args << "--snapshot" << QStringLiteral("%1=%2%3.png").arg(i * 1.5).arg(prefix).arg(i);
        out.run = render_with(ahead, args);
        out.frames = framemd5(prefix + "show.mp4");
        for (int i = 0; i < 14; ++i)
            out.snapshots.emplace_back(prefix + QString::number(i) + ".png");
        return out;
    };
    const Result plain = run("0"), ahead = run("1");
    QVERIFY2(plain.run.finished && plain.run.exit_code == 0, qPrintable(plain.run.err));
    QVERIFY2(ahead.run.finished && ahead.run.exit_code == 0, qPrintable(ahead.run.err));
    // The fixture does what it is meant to: pictures shown, two passed over, the video played.
    const auto trace = parse_trace(plain.run.out_lines());
    QCOMPARE(count_of(trace, "startEntryAnimation slide::8"), 1);
    QVERIFY(plain.run.err.contains("slide 2: picture") &&
            plain.run.err.contains("slide 3: picture"));
    QVERIFY(plain.frames.count('\n') > 300);

    QCOMPARE(ahead.run.out, plain.run.out);
    // Our own lines (Qt's decoder may warn once more, from the decode ahead).
    auto ours = [](const QString& err) {
        return err.split('\n').filter(QRegularExpression("^vimbrel-render: "));
    };
    QCOMPARE(ours(ahead.run.err), ours(plain.run.err));
    QCOMPARE(ahead.frames, plain.frames);
    for (std::size_t i = 0; i < plain.snapshots.size(); ++i) {
        QVERIFY(!plain.snapshots[i].isNull());
        QVERIFY2(ahead.snapshots[i] == plain.snapshots[i], qPrintable(QString::number(i)));
    }
}

QTEST_GUILESS_MAIN(RenderAhead)
#include "test_render_ahead.moc"
