// The renderer's pixel effects against plain definitions of what they compute.
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>

#include "tavik/qt/render/image_effects.h"

namespace {

// Premultiplied noise with some fully transparent and fully opaque pixels.
QImage noise(int w, int h, quint32 seed) {
    QRandomGenerator rng(seed);
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int kind = static_cast<int>(rng.bounded(4));
            const int a = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<int>(rng.bounded(256));
            auto c = [&] { return static_cast<int>(rng.bounded(a + 1)); };
            img.setPixel(x, y, qRgba(c(), c(), c(), a));
        }
    return img;
}

// One axis of the box blur by its definition: the window's sum of each channel, beyond the
// edges counting as 0, divided by the window's width and rounded down.
QImage blur_axis(const QImage& in, int r, bool vertical) {
    QImage out = in.copy();
    const int w = in.width(), h = in.height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum[4] = {0, 0, 0, 0};
            for (int k = -r; k <= r; ++k) {
                const int sx = vertical ? x : x + k, sy = vertical ? y + k : y;
                if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
                const QRgb v = in.pixel(sx, sy);
                sum[0] += qRed(v), sum[1] += qGreen(v), sum[2] += qBlue(v), sum[3] += qAlpha(v);
            }
            const int d = 2 * r + 1;
            out.setPixel(x, y, qRgba(sum[0] / d, sum[1] / d, sum[2] / d, sum[3] / d));
        }
    return out;
}

}  // namespace

class TestImageEffects : public QObject {
    Q_OBJECT

  private slots:
    void box_blur_matches_its_definition_data() {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("rx");
        QTest::addColumn<int>("ry");
        QTest::newRow("both axes") << 67 << 41 << 3 << 5;
        QTest::newRow("a multiple of eight wide") << 64 << 9 << 5 << 3;
        QTest::newRow("horizontal only") << 50 << 9 << 7 << 0;
        QTest::newRow("vertical only") << 9 << 50 << 0 << 11;
        QTest::newRow("radius beyond the image") << 13 << 6 << 20 << 9;
        QTest::newRow("one pixel") << 1 << 1 << 2 << 2;
        QTest::newRow("one column") << 1 << 30 << 2 << 3;
        QTest::newRow("one row") << 30 << 1 << 3 << 2;
        QTest::newRow("wide window") << 300 << 4 << 150 << 1;
        // 16-bit sums up to radius 100, 32-bit ones from 101 (on either axis)
        QTest::newRow("widest 16-bit window across") << 230 << 7 << 100 << 3;
        QTest::newRow("narrowest 32-bit window across") << 230 << 7 << 101 << 3;
        QTest::newRow("widest 16-bit window down") << 6 << 230 << 2 << 100;
        QTest::newRow("narrowest 32-bit window down") << 6 << 230 << 2 << 101;
        QTest::newRow("narrower than four pixels") << 3 << 20 << 1 << 4;
    }
    void box_blur_matches_its_definition() {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, rx);
        QFETCH(int, ry);
        const QImage src = noise(w, h, static_cast<quint32>(w * 131 + h));
        QImage expected = src;
        if (rx > 0) expected = blur_axis(expected, rx, false);
        if (ry > 0) expected = blur_axis(expected, ry, true);
        // The blur chooses its instructions by the processor; its baseline must match too, and
        // so must the blur shared among threads.
        for (const auto simd : {tavik::qt::SimdLevel::best, tavik::qt::SimdLevel::baseline})
            for (const int bands : {1, 3}) {
                QImage got = src.copy();
                tavik::qt::box_blur(got, rx, ry, simd, bands);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        QVERIFY2(
                            got.pixel(x, y) == expected.pixel(x, y),
                            qPrintable(
                                QString(
                                    "%1 instructions, %2 band(s), pixel %3,%4: %5 instead of %6")
                                    .arg(simd == tavik::qt::SimdLevel::best ? "best" : "baseline")
                                    .arg(bands)
                                    .arg(x)
                                    .arg(y)
                                    .arg(got.pixel(x, y), 8, 16)
                                    .arg(expected.pixel(x, y), 8, 16)));
            }
    }

    // A full window of opaque white divides exactly to 255, and a line shorter than the window
    // to the floor of its share, at the widest window of 16-bit sums and at the largest.
    void box_blur_of_white_at_the_widest_windows_data() {
        QTest::addColumn<int>("r");
        QTest::addColumn<bool>("vertical");
        QTest::newRow("16-bit across") << 100 << false;
        QTest::newRow("16-bit down") << 100 << true;
        QTest::newRow("largest across") << 2000 << false;
        QTest::newRow("largest down") << 2000 << true;
    }
    void box_blur_of_white_at_the_widest_windows() {
        QFETCH(int, r);
        QFETCH(bool, vertical);
        auto blurred_white = [&](int length) {
            QImage img = vertical ? QImage(3, length, QImage::Format_ARGB32_Premultiplied)
                                  : QImage(length, 3, QImage::Format_ARGB32_Premultiplied);
            img.fill(0xffffffffu);
            tavik::qt::box_blur(img, vertical ? 0 : r, vertical ? r : 0);
            return img;
        };
        const QImage full = blurred_white(2 * r + 1);
        QCOMPARE(vertical ? full.pixel(1, r) : full.pixel(r, 1), 0xffffffffu);
        const QImage line = blurred_white(40);
        const int share = 40 * 255 / (2 * r + 1);
        QCOMPARE(line.pixel(0, 0), qRgba(share, share, share, share));
    }
};

QTEST_MAIN(TestImageEffects)
#include "test_image_effects.moc"
