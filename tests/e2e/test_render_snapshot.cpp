// vimbrel-render --snapshot end to end, checked by pixels: fitting and filling against the black
// stage, a tint, a fly-in half-way, the snapshot file itself, and a WebP picture under a
// caption far longer than the stage.
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "e2e_support.h"

using namespace e2e;

namespace {

bool dark(QRgb c) {
    return qRed(c) < 24 && qGreen(c) < 24 && qBlue(c) < 24;
}

// Rows of black from the top along column x, and columns of black from the left along row y.
int black_rows_from_top(const QImage& img, int x) {
    int n = 0;
    while (n < img.height() && dark(img.pixel(x, n))) ++n;
    return n;
}
int black_columns_from_left(const QImage& img, int y) {
    int n = 0;
    while (n < img.width() && dark(img.pixel(n, y))) ++n;
    return n;
}

}  // namespace

class RenderSnapshot : public QObject {
    Q_OBJECT
  private slots:
    void fit_and_fill_data();
    void fit_and_fill();
    void tint_turns_red_grey();
    void fly_in_half_way_is_offset();
    void webp_picture_with_a_book_length_caption();
};

void RenderSnapshot::fit_and_fill_data() {
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<bool>("crop");
    QTest::addColumn<int>("band_top");   // black rows above the picture
    QTest::addColumn<int>("band_left");  // black columns left of it
    QTest::newRow("wide fitted") << 1600 << 800 << false << 40 << 0;
    QTest::newRow("wide filled") << 1600 << 800 << true << 0 << 0;
    QTest::newRow("tall fitted") << 600 << 960 << false << 0 << 250;
    QTest::newRow("tall filled") << 600 << 960 << true << 0 << 0;
    QTest::newRow("square fitted") << 1000 << 1000 << false << 0 << 160;
    QTest::newRow("exactly 5:3 fitted") << 1200 << 720 << false << 0 << 0;
}

// The picture is white; the stage behind it is black. Once the 1 s fade-in is over, the bands
// are exactly as wide as fitting leaves them, on both sides, and a filled picture covers all.
void RenderSnapshot::fit_and_fill() {
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(bool, crop);
    QFETCH(int, band_top);
    QFETCH(int, band_left);
    QTemporaryDir dir;
    auto s = slide_of(make_picture(dir.filePath("white.jpg"), w, h, Qt::white));
    s.crop = crop;
    s.slide_time = 5;
    const QString png = dir.filePath("at2.png");
    auto r = render({write_show(dir.filePath("fit.sho"), {s}), "--snapshot", "2=" + png});
    QVERIFY2(r.finished && r.exit_code == 0, qPrintable(r.err));
    QImage img(png);
    QCOMPARE(img.size(), QSize(800, 480));

    // Smooth scaling may soften the edge row; one pixel of slack.
    QVERIFY2(std::abs(black_rows_from_top(img, 400) - band_top) <= 1,
             qPrintable(QString::number(black_rows_from_top(img, 400))));
    QVERIFY2(std::abs(black_columns_from_left(img, 240) - band_left) <= 1,
             qPrintable(QString::number(black_columns_from_left(img, 240))));
    // The same bands on the opposite sides, and white inside.
    QVERIFY(dark(img.pixel(400, 479)) == (band_top > 0));
    QVERIFY(dark(img.pixel(799, 240)) == (band_left > 0));
    const QRgb inside = img.pixel(band_left + 2 < 400 ? band_left + 2 : 400, 240);
    QVERIFY2(qRed(inside) > 235 && qGreen(inside) > 235 && qBlue(inside) > 235,
             qPrintable(QString::number(inside, 16)));
    if (band_top == 0 && band_left == 0)
        for (QPoint p : {QPoint(0, 0), QPoint(799, 0), QPoint(0, 479), QPoint(799, 479)})
            QVERIFY2(!dark(img.pixel(p)), "a filled picture covers the corners");
}

// Black and white turns a red picture grey (all three channels alike), after the slide effect
// has started; before, at the end of the entry, it is still red.
void RenderSnapshot::tint_turns_red_grey() {
    QTemporaryDir dir;
    auto s = slide_of(make_picture(dir.filePath("red.png"), 1200, 720, QColor(220, 30, 30)));
    s.tint = "black-white";
    s.slide_time = 5;
    const QString before = dir.filePath("before.png"), during = dir.filePath("during.png");
    // t_fx = 0.2 + 1 + 0.5 = 1.7 s: 1.5 s is before the tint, 5 s well inside the effect.
    auto r = render({write_show(dir.filePath("tint.sho"), {s}), "--snapshot", "1.5=" + before,
                     "--snapshot", "5=" + during});
    QVERIFY2(r.finished && r.exit_code == 0, qPrintable(r.err));
    QCOMPARE(QImage(during).size(), QSize(800, 480));
    const QRgb red = QImage(before).pixel(400, 240);
    QVERIFY2(qRed(red) > 180 && qGreen(red) < 80, qPrintable(QString::number(red, 16)));
    const QRgb grey = QImage(during).pixel(400, 240);
    QVERIFY2(std::abs(qRed(grey) - qGreen(grey)) <= 8 && std::abs(qGreen(grey) - qBlue(grey)) <= 8,
             qPrintable(QString::number(grey, 16)));
    QVERIFY2(qGreen(grey) > 30 && qGreen(grey) < 200, "grey, neither black nor white");
}

// A 3 s fly-in from the left: half-way the picture has come part of the way, its right edge
// inside the stage and black on its right; after the entry it covers the stage.
void RenderSnapshot::fly_in_half_way_is_offset() {
    QTemporaryDir dir;
    auto s = slide_of(make_picture(dir.filePath("green.png"), 1200, 720, QColor(20, 200, 40)));
    s.entry_effect = "fly-in";
    s.entry_dir_label = "From Left";
    s.entry_speed = 3;
    s.slide_time = 5;
    const QString half = dir.filePath("half.png"), done = dir.filePath("done.png");
    // The entry runs from 0.1 s to 3.1 s.
    auto r = render({write_show(dir.filePath("fly.sho"), {s}), "--snapshot", "1.6=" + half,
                     "--snapshot", "3.5=" + done});
    QVERIFY2(r.finished && r.exit_code == 0, qPrintable(r.err));
    QImage img(half);
    QCOMPARE(img.size(), QSize(800, 480));
    // Coming from the left: green on the left, black on the right, the edge well inside.
    QVERIFY(!dark(img.pixel(5, 240)));
    QVERIFY(dark(img.pixel(795, 240)));
    int edge = 0;
    while (edge < 800 && !dark(img.pixel(edge, 240))) ++edge;
    QVERIFY2(edge > 40 && edge < 760, qPrintable(QString::number(edge)));
    QImage end(done);
    for (int x : {5, 400, 795}) QVERIFY(!dark(end.pixel(x, 240)));
}

QTEST_GUILESS_MAIN(RenderSnapshot)
#include "test_render_snapshot.moc"

// A WebP picture under a caption of 400,000 characters in three scripts: the run ends as
// quickly as a short caption's would (only the lines that can show are laid out), the picture
// shows, and the caption's first lines stand at the top in its colour.
void RenderSnapshot::webp_picture_with_a_book_length_caption() {
    QTemporaryDir dir;
    auto s = slide_of(make_picture(dir.filePath("blue.webp"), 1200, 720, QColor(20, 40, 200)));
    s.slide_time = 2;
    s.caption_position = "top";
    s.caption_size = 36;
    s.caption_color = 0xFF0000;
    s.caption_entry = "roll-in";
    while (s.caption_text.size() < 400000)
        s.caption_text += "words \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\x89 ";
    const QString png = dir.filePath("caption.png");
    auto r = render({write_show(dir.filePath("book.sho"), {s}), "--snapshot", "4=" + png});
    QVERIFY2(r.finished && r.exit_code == 0, qPrintable(r.err));
    QImage img(png);
    QCOMPARE(img.size(), QSize(800, 480));
    const QRgb centre = img.pixel(400, 470);
    QVERIFY2(qBlue(centre) > 150 && qRed(centre) < 60, qPrintable(QString::number(centre, 16)));
    int red = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 800; ++x) {
            const QRgb c = img.pixel(x, y);
            red += qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
        }
    QVERIFY2(red > 500, qPrintable(QString::number(red)));
}
