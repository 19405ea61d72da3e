// A picture scaled into a painter's pixels against the raster engine drawing it the same way.
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "tavik/qt/render/direct_pixels.h"
#include "tavik/qt/render/scaled_picture.h"

namespace {

// A photograph's kind of content: smooth gradients, fine texture and a few hard edges, with
// transparent and partly transparent parts when it is not opaque.
QImage photo(QSize size, quint32 seed, bool opaque) {
    QRandomGenerator rng(seed);
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            auto channel = [&](double fx, double fy, int spread) {
                const double v = 128 + 100 * std::sin(fx * x + fy * y);
                return std::clamp(
                    static_cast<int>(v) + static_cast<int>(rng.bounded(spread)) - spread / 2, 0,
                    255);
            };
            int r = channel(0.11, 0.05, 24), g = channel(0.03, 0.13, 24),
                b = channel(0.07, 0.07, 24);
            if ((x / 9 + y / 7) % 5 == 0) r = g = b = 250;  // hard edges
            int a = 255;
            if (!opaque) a = (x + y) % 31 < 6 ? 0 : std::clamp(120 + (x * 7 + y * 3) % 200, 0, 255);
            img.setPixel(x, y, qPremultiply(qRgba(r, g, b, a)));
        }
    return opaque ? img.convertToFormat(QImage::Format_RGB32) : img;
}

struct Difference {
    int worst = 0;
    QPoint where;
};

Difference largest_difference(const QImage& a, const QImage& b) {
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            for (int shift = 0; shift < 32; shift += 8) {
                const int diff = std::abs(static_cast<int>((pa[x] >> shift) & 0xff) -
                                          static_cast<int>((pb[x] >> shift) & 0xff));
                if (diff > d.worst) d = {diff, QPoint(x, y)};
            }
    }
    return d;
}

}  // namespace

class TestScaledPicture : public QObject {
    Q_OBJECT

  private slots:
    // Scaled up, down and by about 1, at fractional positions, partly outside the clip and the
    // image, opaque and premultiplied, over the frame or into a transparent layer, edges and
    // all. At full opacity the painter's own arithmetic is followed: what is left is a step of
    // rounding at a few pixels; below it, the engine rounds the opacity its own way (two steps
    // at most).
    void drawn_as_the_painter_draws_it_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QRectF>("to");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<bool>("opaque");
        QTest::addColumn<bool>("layer");
        QTest::addColumn<QSize>("target");
        const QSize small(140, 110);
        QTest::newRow("up") << QSize(40, 30) << QRectF(10.3, 7.6, 97.1, 61.9) << 1.0 << true
                            << false << small;
        QTest::newRow("near 1") << QSize(90, 70) << QRectF(3.5, 2.25, 93.2, 72.7) << 1.0 << true
                                << false << small;
        QTest::newRow("down 0.7, premultiplied")
            << QSize(150, 110) << QRectF(5.7, 4.2, 105.3, 77.1) << 1.0 << false << false << small;
        QTest::newRow("down 0.4, faint")
            << QSize(300, 200) << QRectF(-4.4, 1.8, 120.2, 80.3) << 0.6 << true << false << small;
        QTest::newRow("down 0.4 into a layer")
            << QSize(300, 200) << QRectF(2.2, 3.9, 120.2, 80.3) << 1.0 << false << true << small;
        QTest::newRow("down 0.2, past the right")
            << QSize(500, 300) << QRectF(60.6, 20.3, 98.1, 59.6) << 1.0 << true << false << small;
        QTest::newRow("past the clip, faint")
            << QSize(60, 50) << QRectF(70.6, 50.3, 91.7, 73.3) << 0.8 << false << false << small;
        QTest::newRow("over the left top")
            << QSize(60, 50) << QRectF(-20.6, -12.2, 91.7, 73.3) << 1.0 << true << true << small;
        QTest::newRow("thin") << QSize(60, 50) << QRectF(20.4, 10.7, 0.6, 40.2) << 1.0 << true
                              << false << small;
        QTest::newRow("within one pixel")
            << QSize(30, 20) << QRectF(40.3, 30.2, 0.5, 0.7) << 1.0 << false << false << small;
        // Rows longer than the engine fetches from one start position.
        QTest::newRow("wide, up") << QSize(700, 6) << QRectF(1.3, 1.5, 2390.2, 14.1) << 1.0 << true
                                  << false << QSize(2400, 18);
        QTest::newRow("wide, down") << QSize(3000, 20) << QRectF(3.7, 0.5, 2380.4, 13.8) << 1.0
                                    << false << true << QSize(2400, 18);
    }
    void drawn_as_the_painter_draws_it() {
        QFETCH(QSize, source);
        QFETCH(QRectF, to);
        QFETCH(double, opacity);
        QFETCH(bool, opaque);
        QFETCH(bool, layer);
        QFETCH(QSize, target);
        const QImage src = photo(source, 7, opaque);
        QImage ground = photo(target, 3, !layer);
        if (layer) ground = ground.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QRect clip(QPoint(0, 0), target - QSize(10, 6));
        const QTransform world(to.width() / source.width(), 0, 0, to.height() / source.height(),
                               to.x(), to.y());
        QImage want = ground.copy();
        {
            QPainter p(&want);
            p.setClipRect(clip);
            p.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
            p.setOpacity(opacity);
            p.setTransform(world);
            p.drawImage(QRectF(QPointF(0, 0), QSizeF(source)), src);
        }
        // The processor's best instructions and the baseline ones alike.
        for (const auto simd : {tavik::qt::SimdLevel::best, tavik::qt::SimdLevel::baseline}) {
            QImage got = ground.copy();
            {
                QPainter p(&got);
                const tavik::qt::DirectPixels direct(p, got, clip);
                QVERIFY(tavik::qt::scaled_over(direct,
                                               world.mapRect(QRectF(QPointF(0, 0), QSizeF(source))),
                                               src, opacity, simd));
            }
            const Difference d = largest_difference(got, want);
            QVERIFY2(
                d.worst <= (opacity < 1 ? 2 : 1),
                qPrintable(
                    QStringLiteral("%1 at %2,%3").arg(d.worst).arg(d.where.x()).arg(d.where.y())));
        }
    }

    // What the fixed-point positions cannot hold is left to the painter, the target untouched.
    void refuses_what_it_cannot_draw() {
        const QImage ground = photo(QSize(40, 30), 3, true);
        const QImage opaque = photo(QSize(20, 20), 7, true);
        const QImage unpremultiplied =
            photo(QSize(20, 20), 7, false).convertToFormat(QImage::Format_ARGB32);
        const double nan = std::nan("");
        const struct {
            const QImage* src;
            QRectF to;
        } cases[] = {{&unpremultiplied, QRectF(2, 2, 30, 20)},
                     {&opaque, QRectF(2, 2, 0.001, 20)},
                     {&opaque, QRectF(nan, 2, 30, 20)},
                     {&opaque, QRectF(2, 2, 30, HUGE_VAL)}};
        for (const auto& c : cases) {
            QImage got = ground.copy();
            QPainter p(&got);
            const tavik::qt::DirectPixels direct(p, got, got.rect());
            QVERIFY(!tavik::qt::scaled_over(direct, c.to, *c.src, 1.0));
            p.end();
            QCOMPARE(got, ground);
        }
    }
};

QTEST_MAIN(TestScaledPicture)
#include "test_scaled_picture.moc"
