// Text laid out by the Qt host: glyph boxes per character, wrapping and centring.
#include <QTest>

#include "tavik/qt/qt_host.h"

// Checks the geometry that the host's layout_text returns, with tolerances instead of exact
// pixels, because glyph shapes depend on the font in use. The first test walks a single line glyph
// by glyph, comparing byte ranges and advance boxes; the second rebuilds the extent of each
// wrapped line from the ink of its glyphs, once aligned left and once centred.
class TestTextLayout : public QObject {
    Q_OBJECT
    tavik::qt::QtHost host_;

  private slots:
    void one_line_glyph_boxes() {
        // "é" and "€" take 2 and 3 bytes in UTF-8: offsets are byte offsets.
        const std::string text = "Aé €b";
        const auto l = host_.layout_text(text, {"Arial Black", 40, false}, 0, false);
        QCOMPARE(l.glyphs.size(), std::size_t(5));
        // Each offset is the sum of the lengths before it: the euro sign starts at 1 + 2 + 1 = 4
        // and takes 3 bytes, so "b" is at 7.
        const std::size_t offsets[] = {0, 1, 3, 4, 7}, lengths[] = {1, 2, 1, 3, 1};
        double x = 0;
        for (std::size_t i = 0; i < 5; ++i) {
            const auto& g = l.glyphs[i];
            QCOMPARE(g.byte_offset, offsets[i]);
            QCOMPARE(g.byte_length, lengths[i]);
            QCOMPARE(g.text, text.substr(offsets[i], lengths[i]));
            QCOMPARE(g.line, 0);
            QVERIFY(std::abs(g.advance.x - x) < 0.01);  // boxes follow each other
            QVERIFY(g.advance.w > 0);
            x = g.advance.right();
            if (g.text == " ") {
                // A space moves the next glyph along but draws nothing.
                QVERIFY(g.ink.empty());
            } else {
                // The ink lies within the line, roughly within the advance.
                QVERIFY(!g.ink.empty());
                QVERIFY(g.ink.y >= g.advance.y - 1 && g.ink.bottom() <= g.advance.bottom() + 1);
                QVERIFY(g.ink.x >= g.advance.x - 5 && g.ink.right() <= g.advance.right() + 5);
            }
        }
        // After the loop x is the right edge of the last advance box, which has to match the width
        // of the whole line.
        QVERIFY(std::abs(l.box.w - x) < 0.5);
        QVERIFY(l.box.h >= 40);
        QVERIFY2(l.ink.x >= -2 && l.ink.right() <= l.box.w + 5,
                 qPrintable(QString("%1 %2 %3").arg(l.ink.x).arg(l.ink.right()).arg(l.box.w)));
    }

    void wrapping_and_centring_data() {
        QTest::addColumn<bool>("centre");
        QTest::newRow("left") << false;
        QTest::newRow("centred") << true;
    }

    void wrapping_and_centring() {
        QFETCH(bool, centre);
        const double width = 300;
        const auto l = host_.layout_text("one two three four five six seven eight nine ten",
                                         {"Arial Black", 36, false}, width, centre);
        // With a wrap width the box takes that width, not the width of its longest line.
        QCOMPARE(l.box.w, width);
        int lines = 0;
        for (const auto& g : l.glyphs) lines = std::max(lines, g.line + 1);
        QVERIFY(lines >= 3);
        QVERIFY(l.box.h > lines * 36 * 0.9);
        for (int line = 0; line < lines; ++line) {
            // The extremes start inverted so that the first glyph with ink replaces both.
            double left = 1e9, right = -1e9, top = 0;
            for (const auto& g : l.glyphs) {
                // Blanks are left out, or a space at a line's end could shift the measured middle.
                if (g.line != line || g.ink.empty()) continue;
                left = std::min(left, g.ink.x);
                right = std::max(right, g.ink.right());
                top = g.advance.y;
            }
            QVERIFY(right <= width + 1);
            QVERIFY(top >= line * 30);  // lines go down
            // The middle of the ink may be up to 12 away from 150, since ink does not fill the
            // advance boxes evenly.
            if (centre)
                QVERIFY2(std::abs((left + right) / 2 - width / 2) < 12,
                         qPrintable(QString("%1 %2").arg(left).arg(right)));
            else
                QVERIFY(left < 8);
        }
        // No word is split over two lines.
        for (std::size_t i = 1; i < l.glyphs.size(); ++i)
            if (l.glyphs[i].line != l.glyphs[i - 1].line)
                QVERIFY(l.glyphs[i - 1].text == " " || l.glyphs[i].text == " ");
    }
};

QTEST_MAIN(TestTextLayout)
#include "test_text_layout.moc"
