// The heavy frame (a synced exit with motion blur under snowfall and a pattern caption) drawn
// now against the same frames as the renderer drew them before it was made faster, kept in
// tests/qt/data. The faster paths (theme objects turned in advance, pictures shown at their
// decoded size copied, both placed on whole pixels) may move an edge by less than a pixel and
// keep it sharper; they must not change the picture.
// With VIMBREL_WRITE_SNAPSHOTS=DIR set, the frames are written to DIR instead.
#include <QDir>
#include <QTest>
#include <cstdlib>
#include <vector>

#include "bench/bench_scenes.h"
#include "tavik/qt/render/scene_painter.h"

namespace {

// The sizes drawn: the stage's own, and twice it, where the wide blur is made at half size.
// The larger frames are kept as JPEG (quality 95): the comparison's tolerance covers its loss.
struct Case {
    QSize size;
    std::vector<int> frames;
    const char* format;
};
const Case CASES[] = {{{800, 480}, {3, 18}, "png"}, {{1600, 960}, {3}, "jpg"}};

QString reference_path(const QString& dir, const Case& c, int frame) {
    const QString format = QString::fromLatin1(c.format);
    const QString name =
        c.size.width() == 800
            ? QStringLiteral("heavy_frame_%1.%2").arg(frame).arg(format)
            : QStringLiteral("heavy_frame_%1_%2.%3").arg(c.size.width()).arg(frame).arg(format);
    return dir + "/" + name;
}

// The two frames compared by the means of 8x8 blocks: an edge moved by less than a pixel shifts
// a block's mean by a few steps at most, a thing missing, added or recoloured by far more.
constexpr int BLOCK = 8;

struct Difference {
    int worst = 0;    // the largest difference of a block's channel mean
    QPoint where;     // that block's top left pixel
    double mean = 0;  // mean difference over all blocks and channels
};

Difference block_difference(const QImage& a, const QImage& b) {
    const QSize blocks = a.size() / BLOCK;
    const QImage sa = a.scaled(blocks, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage sb = b.scaled(blocks, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    Difference d;
    qint64 total = 0;
    for (int y = 0; y < blocks.height(); ++y)
        for (int x = 0; x < blocks.width(); ++x) {
            const QRgb u = sa.pixel(x, y), v = sb.pixel(x, y);
            const int dr = std::abs(qRed(u) - qRed(v)), dg = std::abs(qGreen(u) - qGreen(v)),
                      db = std::abs(qBlue(u) - qBlue(v));
            total += dr + dg + db;
            const int m = std::max({dr, dg, db});
            if (m > d.worst) d.worst = m, d.where = QPoint(x, y) * BLOCK;
        }
    d.mean = total / (3.0 * blocks.width() * blocks.height());
    return d;
}

}  // namespace

class TestHeavyFrame : public QObject {
    Q_OBJECT

  private slots:
    void same_picture_as_before_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(CASES)); ++i)
            QTest::newRow(qPrintable(
                QStringLiteral("%1x%2").arg(CASES[i].size.width()).arg(CASES[i].size.height())))
                << i;
    }
    // Frames into the exit: near its start (the most blur), past its middle.
    void same_picture_as_before() {
        QFETCH(int, index);
        const Case& c = CASES[index];
        bench::StageScene scene;
        bench::SyncedExit exit(scene, c.size.width());
        bench::Snowfall snow(scene);
        tavik::qt::ScenePainter painter;
        const QString write_to = qEnvironmentVariable("VIMBREL_WRITE_SNAPSHOTS");
        const QString data = QStringLiteral(VIMBREL_SOURCE_DIR "/tests/qt/data");
        for (int frame = 0; frame <= c.frames.back(); ++frame) {
            exit.before_frame();
            snow.before_frame();
            scene.clock.run_frames(1);
            if (std::find(c.frames.begin(), c.frames.end(), frame) == c.frames.end()) continue;
            const QImage now =
                painter.render(*scene.stage.root(), c.size).convertToFormat(QImage::Format_RGB32);
            if (!write_to.isEmpty()) {
                QVERIFY(now.save(reference_path(write_to, c, frame), nullptr,
                                 c.format[0] == 'j' ? 95 : -1));
                continue;
            }
            const QImage before =
                QImage(reference_path(data, c, frame)).convertToFormat(QImage::Format_RGB32);
            QCOMPARE(before.size(), c.size);
            const Difference d = block_difference(now, before);
            const QString what = QStringLiteral(
                                     "frame %1: block means %2 apart at most (at %3,%4), "
                                     "%5 on average")
                                     .arg(frame)
                                     .arg(d.worst)
                                     .arg(d.where.x())
                                     .arg(d.where.y())
                                     .arg(d.mean);
            qInfo().noquote() << what;
            QVERIFY2(d.worst <= 40 && d.mean < 3, qPrintable(what));
        }
    }
};

QTEST_MAIN(TestHeavyFrame)
#include "test_heavy_frame.moc"
