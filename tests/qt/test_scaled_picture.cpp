// A picture scaled into a painter's pixels against the raster engine drawing it the same way.
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "tavik/qt/direct_pixels.h"
#include "tavik/qt/scaled_picture.h"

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
                return std::clamp(static_cast<int>(v) + static_cast<int>(rng.bounded(spread)) -
                                      spread / 2,
                                  0, 255);
            };
            int r = channel(0.11, 0.05, 24), g = channel(0.03, 0.13, 24), b = channel(0.07, 0.07, 24);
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
    void drawn_as_the_painter_draws_it_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QRectF>("to");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<bool>("opaque");
        QTest::addColumn<bool>("layer");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("up, inside") << QSize(40, 30) << QRectF(10.3, 7.6, 97.1, 61.9) << 1.0 << true << false << 1;
        QTest::newRow("near 1") << QSize(90, 70) << QRectF(3.5, 2.25, 93.2, 72.7) << 1.0 << true << false << 1;
        QTest::newRow("down 0.7, premultiplied") << QSize(150, 110) << QRectF(5.7, 4.2, 105.3, 77.1) << 1.0 << false << false << 1;
        QTest::newRow("down 0.4, faint") << QSize(300, 200) << QRectF(-4.4, 1.8, 120.2, 80.3) << 0.6 << true << false << 3;
        QTest::newRow("down 0.4 into a layer") << QSize(300, 200) << QRectF(2.2, 3.9, 120.2, 80.3) << 1.0 << false << true << 3;
        QTest::newRow("past the clip") << QSize(60, 50) << QRectF(70.6, 50.3, 91.7, 73.3) << 0.8 << false << false << 1;
        QTest::newRow("over the left top") << QSize(60, 50) << QRectF(-20.6, -12.2, 91.7, 73.3) << 1.0 << true << true << 1;
        QTest::newRow("thin") << QSize(60, 50) << QRectF(20.4, 10.7, 0.6, 40.2) << 1.0 << true << false << 1;
    }
    void drawn_as_the_painter_draws_it() {
        QFETCH(QSize, source);
        QFETCH(QRectF, to);
        QFETCH(double, opacity);
        QFETCH(bool, opaque);
        QFETCH(bool, layer);
        QFETCH(int, tolerance);
        const QImage src = photo(source, 7, opaque);
        QImage ground = photo(QSize(140, 110), 3, !layer);
        if (layer) ground = ground.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QRect clip(0, 0, 130, 104);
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
        QImage got = ground.copy();
        {
            QPainter p(&got);
            const tavik::qt::DirectPixels direct(p, got, clip);
            tavik::qt::scaled_over(direct, world.mapRect(QRectF(QPointF(0, 0), QSizeF(source))),
                                   src, opacity);
        }
        const Difference d = largest_difference(got, want);
        qInfo() << QTest::currentDataTag() << d.worst << d.where << QString::number(got.pixel(d.where), 16) << QString::number(want.pixel(d.where), 16);
        QVERIFY(d.worst <= tolerance);
    }
};

QTEST_MAIN(TestScaledPicture)
#include "test_scaled_picture.moc"
