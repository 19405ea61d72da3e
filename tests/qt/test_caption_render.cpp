// Captions drawn by the Qt renderer: the caption font resolves to the heavy sans we ship, a
// pattern-filled caption shows the pattern inside its glyphs and no white ground anywhere, any
// language draws, and a caption longer than the stage can show costs only what shows.
#include <QFontInfo>
#include <QTest>

#include "document/document.h"
#include "tavik/anim/clock.h"
#include "tavik/captions.h"
#include "tavik/player_helper.h"
#include "tavik/qt/fonts.h"
#include "tavik/qt/qt_host.h"
#include "tavik/qt/qt_text_layout.h"
#include "tavik/qt/render/scene_painter.h"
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

    void emoji_and_cjk_draw_ink_where_they_stand_data() {
        QTest::addColumn<int>("pattern");
        QTest::newRow("colour") << -1;
        QTest::newRow("pattern") << 15;
    }

    // Characters the caption font lacks come from the fonts after it: 日本語 from a CJK font,
    // the emoji from a colour font, drawn in its own colours whatever the caption's fill. 😀
    // stands in DejaVu Sans too, as a plain outline: the colour font must come first.
    void emoji_and_cjk_draw_ink_where_they_stand() {
        QFETCH(int, pattern);
        tavik::Stage stage(host_, clock_);
        tavik::PlayerHelper helper(&host_);
        const auto doc = caption_show(
            "A\xF0\x9F\x8E\x89\xF0\x9F\x98\x80\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", pattern);
        tavik::Captions captions(stage, helper, doc);
        captions.ShowCaption(0);
        auto* anim = captions.caption_anim();
        QVERIFY(anim);
        QCOMPARE(int(anim->blocks().size()), 6);

        const QImage img = tavik::qt::render_stage(stage);
        const QColor ground = img.pixelColor(1, 1);
        for (const auto& b : anim->blocks()) {
            const auto& tc = std::get<tavik::TextContent>(b.node->content);
            const tavik::Rect ink = b.node->to_stage().map(tc.ink);
            QVERIFY2(ink.w > 20 && ink.h > 20, b.text.c_str());
            int inked = 0, text_green = 0, own_colour = 0, area = 0;
            for (int y = int(ink.y); y < int(ink.bottom()); ++y)
                for (int x = int(ink.x); x < int(ink.right()); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    ++area;
                    inked += c != ground;
                    text_green += c.green() > 200 && c.red() < 60 && c.blue() < 60;
                    // The emoji's own pinks and yellows.
                    own_colour += c.red() > 150 && (c.blue() > 100 || c.green() > 150);
                }
            const bool emoji = b.text.size() == 4;
            QVERIFY2(inked > area / 8, qPrintable(QString::fromStdString(b.text) +
                                                  QString(" %1 of %2").arg(inked).arg(area)));
            if (emoji)
                QVERIFY2(own_colour > 10, qPrintable(QString::number(own_colour)));
            else if (pattern < 0)
                QVERIFY2(text_green > area / 8, b.text.c_str());
            else
                QVERIFY2(text_green == 0, b.text.c_str());
        }
    }

    // Only the lines that can stand on the stage are laid out: a caption of 400,000
    // characters shows its first lines, as a short one would, and costs only those.
    void book_length_caption_lays_out_only_what_shows() {
        std::string text;
        while (text.size() < 400000) text += "words \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\x89 ";
        tavik::Stage stage(host_, clock_);
        tavik::PlayerHelper helper(&host_);
        const auto doc = caption_show(text, -1);
        tavik::Captions captions(stage, helper, doc);
        captions.ShowCaption(0);
        auto* anim = captions.caption_anim();
        QVERIFY(anim);
        QVERIFY(anim->blocks().size() > 20);
        QVERIFY(anim->blocks().size() < 1000);
        QCOMPARE(anim->blocks().front().text, std::string("w"));
        for (const auto& b : anim->blocks()) {
            const tavik::Point rest = b.node->parent()->to_stage().map(b.rest);
            QVERIFY(rest.y > -90 && rest.y < tavik::STAGE_H + 90);
        }
        const auto* field = captions.caption_cp()->child_by_name("caption_text").get();
        const auto& shown = std::get<tavik::TextContent>(field->content).text;
        QVERIFY(shown.size() < 2000);
        QCOMPARE(shown, text.substr(0, shown.size()));
        QVERIFY(!tavik::qt::render_stage(stage).isNull());
    }
};

QTEST_MAIN(TestCaptionRender)
#include "test_caption_render.moc"
