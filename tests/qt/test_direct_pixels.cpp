// Pixels blended straight into a painter's image against the raster engine drawing the same.
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>

#include "tavik/qt/render/direct_pixels.h"
#include "tavik/qt/render/image_effects.h"

namespace {

// Premultiplied noise with runs of clear and opaque pixels, as theme objects and layers have.
QImage noise(QSize size, quint32 seed,
             QImage::Format format = QImage::Format_ARGB32_Premultiplied) {
    // The generator is seeded by the caller, so the same seed gives the same picture on every run
    // and a failure can be repeated.
    QRandomGenerator rng(seed);
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    int kind = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // The kind is drawn again for about one pixel in six and otherwise carried on, even
            // across row ends, which makes runs: 0 is clear, 1 opaque, 2 any alpha.
            if (rng.bounded(6) == 0) kind = static_cast<int>(rng.bounded(3));
            const int a = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<int>(rng.bounded(256));
            // A colour is drawn from 0 to a, never above alpha, as premultiplied pixels require:
            // alpha 100 gives colours 0 to 100, and alpha 0 gives only 0.
            auto c = [&] { return static_cast<int>(rng.bounded(a + 1)); };
            img.setPixel(x, y, qRgba(c(), c(), c(), a));
        }
    return format == img.format() ? img : img.convertToFormat(format);
}

// The largest difference of any channel between two images of one size.
int largest_difference(const QImage& a, const QImage& b) {
    // Works on raw 32-bit pixels, so both images need a 32-bit format and the same size; only a's
    // size is used for the loops. Alpha counts like the colours. The bytes are cast to int before
    // subtracting, since unsigned values would wrap when b's is larger. For 0xff102030 against
    // 0xff10212e the differences are 0, 0, 1 and 2, so the result is 2.
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            for (int shift = 0; shift < 32; shift += 8)
                most = std::max(most, std::abs(static_cast<int>((pa[x] >> shift) & 0xff) -
                                               static_cast<int>((pb[x] >> shift) & 0xff)));
    }
    return most;
}

}  // namespace

// The first two tests draw the same source over copies of one ground, once with QPainter and once
// through DirectPixels, and allow a small rounding difference. The kernels are compared with each
// other instead, where no difference is allowed.
class TestDirectPixels : public QObject {
    Q_OBJECT

  private slots:
    // To the step of rounding: sources partly outside the image or the clip, widths that are not a
    // multiple of four, opaque and premultiplied sources and targets, opacities from none to full.
    void blit_blends_as_the_painter_does_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<bool>("opaque_source");
        QTest::addColumn<bool>("opaque_target");
        QTest::newRow("inside, full") << QSize(37, 21) << QPoint(5, 7) << 1.0 << false << true;
        // Starts 9 columns and 4 rows outside, so only 31 by 26 of its 40 by 30 pixels show.
        QTest::newRow("over the left top")
            << QSize(40, 30) << QPoint(-9, -4) << 1.0 << false << true;
        // The clip ends at 72 by 60 inside an 80 by 64 ground, so 32 by 30 pixels show, and a blit
        // that heeded only the image's edge would write 8 columns too many.
        QTest::newRow("past the clip") << QSize(63, 44) << QPoint(40, 30) << 0.6 << false << true;
        QTest::newRow("faint") << QSize(13, 5) << QPoint(2, 3) << 0.02 << false << false;
        QTest::newRow("half, clear target")
            << QSize(33, 33) << QPoint(1, 1) << 0.5 << false << false;
        QTest::newRow("opaque source") << QSize(31, 9) << QPoint(3, 50) << 0.75 << true << true;
        QTest::newRow("one pixel") << QSize(1, 1) << QPoint(60, 10) << 0.9 << false << false;
        // Nothing may change at opacity 0.
        QTest::newRow("none") << QSize(20, 20) << QPoint(0, 0) << 0.0 << false << true;
    }
    void blit_blends_as_the_painter_does() {
        QFETCH(QSize, size);
        QFETCH(QPoint, at);
        QFETCH(double, opacity);
        QFETCH(bool, opaque_source);
        QFETCH(bool, opaque_target);
        const QImage::Format target_format =
            opaque_target ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
        const QImage ground = noise(QSize(80, 64), 1, target_format);
        const QImage src = noise(
            size, 2, opaque_source ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        // Smaller than the ground, so that pixels between the clip and the image's edge reveal any
        // write outside the clip.
        const QRect clip(0, 0, 72, 60);

        QImage want = ground.copy();
        {
            // The inner block ends the painter before the image is read for comparison.
            QPainter p(&want);
            p.setClipRect(clip);
            p.setOpacity(opacity);
            p.drawImage(at, src);
        }
        QImage got = ground.copy();
        {
            QPainter p(&got);
            p.setClipRect(clip);
            const tavik::qt::DirectPixels direct(p, got, clip);
            // blit gets only the painter and has to find the pixels through it. Without this
            // check, drawing by way of the painter itself would pass the comparison without
            // testing the direct path.
            QVERIFY(tavik::qt::DirectPixels::of(p) == &direct);
            // Set after the binding is made, so blit has to use the painter's opacity at the time
            // of drawing.
            p.setOpacity(opacity);
            tavik::qt::blit(p, at, src);
        }
        // The engine rounds some opacities over opaque targets in one step, not two.
        QVERIFY(largest_difference(got, want) <= 1);
    }

    // The half-size layer stretched back: against the painter's own smooth stretch, which
    // filters the same four neighbours with weights of its own rounding.
    void stretch_twice_is_the_filtered_stretch() {
        const QImage ground = noise(QSize(90, 70), 3, QImage::Format_RGB32);
        const QImage layer =
            noise(QSize(23, 17), 4)
                .scaled(QSize(46, 34))
                .scaled(QSize(23, 17), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The stretched layer is 46 by 34 on a 90 by 70 ground. The first place lies wholly
        // inside, the second loses 7 columns and 3 rows at the left top, the third 7 columns and 4
        // rows at the right bottom.
        for (const QPoint at : {QPoint(10, 8), QPoint(-7, -3), QPoint(51, 40)}) {
            for (const double opacity : {1.0, 0.45}) {
                QImage want = ground.copy();
                {
                    QPainter p(&want);
                    // Without this hint the painter would repeat the nearest pixel instead of
                    // filtering, and the two results could not be compared.
                    p.setRenderHint(QPainter::SmoothPixmapTransform);
                    p.setOpacity(opacity);
                    p.drawImage(QRectF(at, QSizeF(layer.size() * 2)), layer);
                }
                QImage got = ground.copy();
                {
                    QPainter p(&got);
                    const tavik::qt::DirectPixels direct(p, got, got.rect());
                    // Unlike blit, this takes the opacity as an argument, so none is set on the
                    // painter.
                    tavik::qt::stretch_twice_over(direct, at, layer, opacity);
                }
                QVERIFY2(largest_difference(got, want) <= 3,
                         qPrintable(QStringLiteral("at %1,%2 opacity %3: %4")
                                        .arg(at.x())
                                        .arg(at.y())
                                        .arg(opacity)
                                        .arg(largest_difference(got, want))));
            }
        }
    }

    // The SSE2 and AVX2 kernels give exactly the pixels of the plain code, over random sources
    // (premultiplied, or opaque with any alpha byte), targets, places, clips and opacities, at
    // widths on either side of the vector widths.
    void every_level_gives_the_plain_pixels() {
        using tavik::qt::SimdLevel;
        QRandomGenerator rng(9);
        // Besides none and full, the list has values next to full: on a scale of 255, 0.999 rounds
        // to 255 and 0.998 to 254.
        const double opacities[] = {1.0, 0.0, 0.999, 0.998, 0.5, 0.02, 0.7};
        for (int round = 0; round < 300; ++round) {
            // Source and target formats pair up in a cycle of 6 rounds and the listed opacities in
            // one of 7, so after 42 rounds each opacity has met each pairing; the first 70 rounds
            // use the list.
            const bool opaque_source = round % 3 == 0;
            const QImage::Format target_format =
                round % 2 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
            const QImage ground = noise(QSize(70, 24), rng.generate(), target_format);
            // Widths run from 1 to 41, so some sources are narrower than one vector of 4 or 8
            // pixels and others leave a remainder after several.
            const QSize size(1 + static_cast<int>(rng.bounded(41)),
                             1 + static_cast<int>(rng.bounded(9)));
            QImage src =
                noise(size, rng.generate(),
                      opaque_source ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
            // The top byte of an RGB32 pixel means nothing, so it is filled with noise while the
            // colour is kept: a kernel that read it as alpha would give different pixels.
            if (opaque_source)
                for (int y = 0; y < size.height(); ++y)
                    for (int x = 0; x < size.width(); ++x)
                        reinterpret_cast<QRgb*>(src.scanLine(y))[x] =
                            (rng.generate() & 0xff000000) | (src.pixel(x, y) & 0xffffff);
            // From -20 to 69 across and -8 to 21 down, so a source may lie partly or wholly
            // outside: one 5 wide at -20 shows nothing when blended.
            const QPoint at(static_cast<int>(rng.bounded(90)) - 20,
                            static_cast<int>(rng.bounded(30)) - 8);
            // The clip can reach past the 70 by 24 image: from x 5 with width 70 it ends at 75, so
            // the image's own edge has to bound the writes too.
            const QRect clip(static_cast<int>(rng.bounded(6)), static_cast<int>(rng.bounded(4)),
                             50 + static_cast<int>(rng.bounded(21)), 24);
            const double opacity = round < 70 ? opacities[round % 7] : rng.bounded(1.0);
            for (const bool stretch : {false, true}) {
                // Draws on a fresh copy of the ground each time, so every level starts from the
                // same pixels.
                auto drawn = [&](SimdLevel simd) {
                    QImage img = ground.copy();
                    QPainter p(&img);
                    const tavik::qt::DirectPixels direct(p, img, clip);
                    if (stretch)
                        tavik::qt::stretch_twice_over(direct, at, src, opacity, simd);
                    else
                        tavik::qt::blend_over(direct, at, src, opacity, simd);
                    return img;
                };
                // The plain code is the reference, and the match must be exact. For RGB32 targets,
                // QImage's comparison leaves out the unused top byte.
                const QImage want = drawn(SimdLevel::portable);
                for (const SimdLevel simd : {SimdLevel::best, SimdLevel::baseline})
                    QVERIFY2(drawn(simd) == want,
                             qPrintable(QStringLiteral("%1 %2x%3 at %4,%5 opacity %6 %7")
                                            .arg(stretch ? "stretch" : "blend")
                                            .arg(size.width())
                                            .arg(size.height())
                                            .arg(at.x())
                                            .arg(at.y())
                                            .arg(opacity)
                                            .arg(simd == SimdLevel::best ? "best" : "baseline")));
            }
        }
    }

    // A binding holds for its own painter, on images it can write, until it ends; nested
    // bindings (a layer inside a frame) find their own.
    void bindings_are_per_painter() {
        QImage frame(8, 8, QImage::Format_RGB32), layer(8, 8, QImage::Format_ARGB32_Premultiplied);
        // Plain ARGB32 is not premultiplied, so a binding on it must not be found, even while its
        // object lives.
        QImage other(8, 8, QImage::Format_ARGB32);
        QPainter pf(&frame), pl(&layer), po(&other);
        {
            const tavik::qt::DirectPixels outer(pf, frame, frame.rect());
            {
                const tavik::qt::DirectPixels inner(pl, layer, layer.rect());
                // Looked up while both bindings live: the outer one must still be found, not just
                // the latest.
                QCOMPARE(tavik::qt::DirectPixels::of(pf), &outer);
                QCOMPARE(tavik::qt::DirectPixels::of(pl), &inner);
            }
            // Ending the inner binding takes away only its own painter's entry, though that
            // painter is still active.
            QVERIFY(!tavik::qt::DirectPixels::of(pl));
            const tavik::qt::DirectPixels unpremultiplied(po, other, other.rect());
            QVERIFY(!tavik::qt::DirectPixels::of(po));
            // The refused binding must not have disturbed the outer one.
            QCOMPARE(tavik::qt::DirectPixels::of(pf), &outer);
        }
        QVERIFY(!tavik::qt::DirectPixels::of(pf));
    }
};

QTEST_MAIN(TestDirectPixels)
#include "test_direct_pixels.moc"
