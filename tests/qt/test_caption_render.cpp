// Captions drawn by the Qt renderer: the caption font resolves to the heavy sans we ship, and a
// pattern-filled caption shows the pattern inside its glyphs and no white ground anywhere.
#include <QFontInfo>
#include <QTest>

#include "document/document.h"
#include "tavik/anim/clock.h"
#include "tavik/captions.h"
#include "tavik/player_helper.h"
#include "tavik/qt/fonts.h"
#include "tavik/qt/qt_host.h"
#include "tavik/qt/qt_text_layout.h"
#include "tavik/qt/scene_painter.h"
#include "tavik/scene/stage.h"

namespace {

vimbrel::Document caption_show(const std::string& text, int pattern) {
    vimbrel::SlideSettings s;
    s.media_url = "file:///a.jpg";
    s.caption_text = text;
    s.caption_size = 90;
    s.caption_color = 0x00FF00;
    s.caption_entry = "none";  // shown whole at once
    s.caption_pattern_checked = pattern >= 0;
    s.caption_pattern = pattern;
    vimbrel::Document doc;
    doc.store_slide(0, vimbrel::build_item_children(s));
    return doc;
}

}  // namespace

class TestCaptionRender : public QObject {
    Q_OBJECT
    tavik::qt::QtHost host_;
    tavik::Clock clock_;

  private slots:
    void caption_fonts_are_chosen_explicitly() {
        const QFontInfo black(tavik::qt::font_for(tavik::CAPTION_FONT, 54));
        QVERIFY2(black.family().contains("Lato"), qPrintable(black.family()));
        QVERIFY(black.weight() >= QFont::ExtraBold);
        const QFontInfo arial(tavik::qt::font_for("Arial", 20));
        QCOMPARE(arial.family(), QStringLiteral("Liberation Sans"));
    }

    void pattern_fills_glyphs_and_nothing_else() {
        tavik::Stage stage(host_, clock_);
        tavik::PlayerHelper helper(&host_);
        const auto doc = caption_show("HI", 16);  // Rainbow: opaque bands red at top, violet below
        tavik::Captions captions(stage, helper, doc);
        captions.ShowCaption(0);
        auto* anim = captions.caption_anim();
        QVERIFY(anim);
        QCOMPARE(int(anim->blocks().size()), 2);

        const QImage img = tavik::qt::render_stage(stage);
        for (const auto& b : anim->blocks()) {
            const auto& tc = std::get<tavik::TextContent>(b.node->content);
            QCOMPARE(tc.pattern, std::string("Rainbow"));
            const tavik::Rect ink = b.node->to_stage().map(tc.ink);
            QVERIFY(ink.h > 40);
            // Down the left stem: the top band is red, the bottom one violet.
            const int x = int(ink.x + ink.w * 0.12);
            const QColor top = img.pixelColor(x, int(ink.y + ink.h * 0.05));
            const QColor bottom = img.pixelColor(x, int(ink.bottom() - ink.h * 0.05));
            QVERIFY2(top.red() > 180 && top.green() < 90 && top.blue() < 90,
                     qPrintable(top.name()));
            QVERIFY2(bottom.blue() > 180 && bottom.green() < 90, qPrintable(bottom.name()));
        }
        // The white ground never shows: not inside (the pattern is opaque), not outside.
        int white = 0, green = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                white += c.red() > 200 && c.green() > 200 && c.blue() > 200;
                green += c.green() > 200 && c.red() < 60 && c.blue() < 60;
            }
        QCOMPARE(white, 0);
        QVERIFY(green < 50);  // the text colour gives way to the pattern
    }
};

QTEST_MAIN(TestCaptionRender)
#include "test_caption_render.moc"
