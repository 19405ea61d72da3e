// The heavy frame (a synced exit with motion blur under snowfall and a pattern caption) drawn
// now against the same frames as the renderer drew them before it was made faster, kept in
// tests/qt/data. The faster paths (pre-rotated theme objects, the blur, the raster engine run
// without its fill split) may move an edge pixel by a step; they must not change the picture.
// With VIMBREL_WRITE_SNAPSHOTS=DIR set, the frames are written to DIR instead.
#include <QDir>
#include <QTest>
#include <cstdlib>

#include "bench/bench_scenes.h"
#include "tavik/qt/scene_painter.h"

namespace {

// Frames into the exit: near its start (the most blur), past its middle.
constexpr int FRAMES[] = {3, 18};

QString reference_path(const QString& dir, int frame) {
    return dir + QStringLiteral("/heavy_frame_%1.png").arg(frame);
}

struct Difference {
    double mean = 0;  // mean absolute difference over every channel of every pixel
    double far = 0;   // share of pixels with a channel more than 48 off
    QPoint worst;
};

Difference compare(const QImage& a, const QImage& b) {
    Difference d;
    qint64 total = 0, far = 0;
    int worst = -1;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int dr = std::abs(qRed(ra[x]) - qRed(rb[x]));
            const int dg = std::abs(qGreen(ra[x]) - qGreen(rb[x]));
            const int db = std::abs(qBlue(ra[x]) - qBlue(rb[x]));
            total += dr + dg + db;
            const int m = std::max({dr, dg, db});
            far += m > 48;
            if (m > worst) worst = m, d.worst = QPoint(x, y);
        }
    }
    const double pixels = double(a.width()) * a.height();
    d.mean = total / (3 * pixels);
    d.far = far / pixels;
    return d;
}

}  // namespace

class TestHeavyFrame : public QObject {
    Q_OBJECT

  private slots:
    void same_picture_as_before() {
        const QSize size(800, 480);
        bench::StageScene scene;
        bench::SyncedExit exit(scene, size.width());
        bench::Snowfall snow(scene);
        tavik::qt::ScenePainter painter;
        const QString write_to = qEnvironmentVariable("VIMBREL_WRITE_SNAPSHOTS");
        const QString data = QStringLiteral(VIMBREL_SOURCE_DIR "/tests/qt/data");
        for (int frame = 0; frame <= FRAMES[std::size(FRAMES) - 1]; ++frame) {
            exit.before_frame();
            snow.before_frame();
            scene.clock.run_frames(1);
            if (std::find(std::begin(FRAMES), std::end(FRAMES), frame) == std::end(FRAMES))
                continue;
            const QImage now =
                painter.render(*scene.stage.root(), size).convertToFormat(QImage::Format_RGB32);
            if (!write_to.isEmpty()) {
                QVERIFY(now.save(reference_path(write_to, frame)));
                continue;
            }
            const QImage before =
                QImage(reference_path(data, frame)).convertToFormat(QImage::Format_RGB32);
            QCOMPARE(before.size(), size);
            const Difference d = compare(now, before);
            const QString what = QStringLiteral("frame %1: mean %2, far %3%, worst at %4,%5")
                                     .arg(frame)
                                     .arg(d.mean)
                                     .arg(d.far * 100)
                                     .arg(d.worst.x())
                                     .arg(d.worst.y());
            qInfo().noquote() << what;
            QVERIFY2(d.mean < 0.5 && d.far < 0.001, qPrintable(what));
        }
    }
};

QTEST_MAIN(TestHeavyFrame)
#include "test_heavy_frame.moc"
