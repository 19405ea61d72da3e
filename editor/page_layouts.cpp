// The eleven pages and their controls. Every page is 420 by 450 units, parked left of the stage,
// with a `done` button; the places and captions here are the page layouts.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "editor/controls.h"
#include "editor/editor_main.h"
#include "editor/online/downloads.h"
#include "editor/online/reports.h"
#include "editor/online/share.h"
#include "tavik/player_helper.h"

namespace vimbrel::editor {

namespace {

constexpr int PAGE_W = 420, PAGE_H = 450;

QLabel* caption(QWidget* page, const QString& text, int y) {
    auto* l = new QLabel(text, page);
    l->setGeometry(20, y, 130, 40);
    l->setStyleSheet("color: #D8E2EA; font-family: Arial; font-size: 15px;");
    return l;
}

QComboBox* list(QWidget* page, const char* name, const QString& label, int y) {
    caption(page, label, y);
    auto* c = place(new QComboBox(page), name, 150, y, 250, 40);
    c->setAccessibleName(label);
    c->setFocusPolicy(Qt::StrongFocus);
    return c;
}

QCheckBox* check(QWidget* page, const char* name, const QString& label, int x, int y, int w = 380) {
    auto* c = place(new QCheckBox(label, page), name, x, y, w, 36);
    c->setAccessibleName(label);
    c->setFocusPolicy(Qt::StrongFocus);
    return c;
}

QPushButton* button(QWidget* parent, const char* name, const QString& label, int x, int y, int w,
                    int h = 44) {
    auto* b = place(new QPushButton(label, parent), name, x, y, w, h);
    b->setAccessibleName(label);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setAutoDefault(true);
    return b;
}

// The direction chooser: its button, its caption and the grid of choices round a screen `tv`.
void direction_chooser(QWidget* page, bool with_centre) {
    auto* label = place(new QLabel("Direction", page), "dir_label", 20, 200, 130, 40);
    label->setStyleSheet("color: #D8E2EA; font-family: Arial; font-size: 15px;");
    button(page, "dir_btn", {}, 150, 198, 250)->setAccessibleName("direction");
    auto* grid = place(new Panel(page, QColor(12, 18, 26, 250)), "dir_options", 20, 246, 380, 144);
    auto* tv = place(new Panel(grid, QColor(60, 80, 100, 255), 4), "tv", 140, 42, 100, 60);
    tv->setAccessibleName("screen");
    // The side columns are wide enough for their longest name, "BottomRight".
    const struct {
        const char* name;
        int x, y, w;
    } choices[] = {{"TopLeft", 6, 6, 124},    {"Top", 140, 6, 100},
                   {"TopRight", 250, 6, 124}, {"Left", 6, 56, 124},
                   {"Right", 250, 56, 124},   {"BottomLeft", 6, 106, 124},
                   {"Bottom", 140, 106, 100}, {"BottomRight", 250, 106, 124}};
    for (const auto& c : choices) button(grid, c.name, c.name, c.x, c.y, c.w, 32);
    if (with_centre) button(grid, "Center", "Center", 150, 56, 80, 32);
}

}  // namespace

QWidget* EditorMain::make_page(int index, const char* name, const QString& title) {
    auto* page = place(new Panel(stage_widget_, QColor(22, 30, 40, 245)), name, int(PG_MC_X),
                       int(PG_MC_Y), PAGE_W, PAGE_H);
    page->setAccessibleName(title);
    auto* t = new QLabel(title, page);
    t->setGeometry(20, 6, 380, 34);
    t->setStyleSheet("color: #F79E00; font-family: Arial; font-size: 18px; font-weight: bold;");
    button(page, "done", "DONE", 290, 396, 110);
    pages[index] = page;
    return page;
}

void EditorMain::build_pages() {
    stage_widget_->setStyleSheet(
        "QComboBox, QPushButton, QLineEdit, QPlainTextEdit { font-family: Arial; font-size: 16px;"
        " color: white; background: #2B3A4A; border: 1px solid #4A6078; border-radius: 6px;"
        " padding: 2px 8px; }"
        "QComboBox:focus, QPushButton:focus, QLineEdit:focus, QPlainTextEdit:focus,"
        " QCheckBox:focus { border: 2px solid #F79E00; }"
        "QPushButton:disabled, QCheckBox:disabled { color: #6B7B8B; }"
        "QComboBox QAbstractItemView { background: #2B3A4A; color: white;"
        " selection-background-color: #F79E00; }"
        "QCheckBox { color: white; font-family: Arial; font-size: 16px; }"
        "QCheckBox::indicator { width: 22px; height: 22px; }");

    QWidget* entry = make_page(ENTRY_PG, "entry_pg_mc", "ENTRY EFFECT");
    list(entry, "transition_in_cp", "Transition", 60);
    list(entry, "speed_in_cp", "Speed", 120);
    direction_chooser(entry, false);

    QWidget* exit = make_page(EXIT_PG, "exit_pg_mc", "EXIT EFFECT");
    list(exit, "transition_out_cp", "Transition", 60);
    list(exit, "speed_out_cp", "Speed", 120);
    check(exit, "transition_sync", "Sync with entry of next slide", 20, 160);
    direction_chooser(exit, false);

    QWidget* slide = make_page(SLIDE_PG, "slide_pg_mc", "SLIDE EFFECT");
    list(slide, "slide_style_cp", "Effect", 50);
    list(slide, "slide_tint_cp", "Tint", 96);
    list(slide, "slide_time_cp", "Display time", 142);
    auto* fixed_time = place(new QLabel(slide), "display_time_label", 150, 142, 250, 40);
    fixed_time->setStyleSheet("color: white; font-family: Arial; font-size: 16px;");
    check(slide, "crop", "Fill the frame (crop)", 20, 398, 260);
    direction_chooser(slide, true);

    QWidget* musicp = make_page(MUSIC_PG, "music_pg_mc", "MUSIC");
    auto* line = place(new QLabel(musicp), "music_text", 20, 50, 380, 40);
    line->setStyleSheet(
        "color: white; font-family: Arial; font-size: 16px;"
        " background: #10181F; border-radius: 6px; padding: 0 8px;");
    line->setAccessibleName("music");
    button(musicp, "music_browse", "Browse music", 20, 104, 185);
    button(musicp, "music_select", "Music library", 215, 104, 185);
    check(musicp, "music_check", "Continue from previous slide", 20, 170);
    check(musicp, "music_fade_in", "Fade in", 20, 216);
    check(musicp, "music_fade_out", "Fade out", 20, 262);

    QWidget* cap = make_page(CAPTION_PG, "caption_pg_mc", "CAPTION");
    auto* text = place(new QPlainTextEdit(cap), "caption_txt", 20, 44, 380, 64);
    text->setAccessibleName("caption text");
    text->setTabChangesFocus(true);
    list(cap, "caption_pos_cp", "Position", 116);
    list(cap, "caption_font_cp", "Size", 162);
    list(cap, "caption_entry_cp", "Animation", 208);
    check(cap, "pattern_check", "Pattern", 20, 262, 120);
    auto* colour = new ColorPicker("caption_color", stage_widget_, cap);
    colour->setGeometry(150, 258, 250, 44);
    colour->setAccessibleName("caption colour");
    auto* sample = place(new QWidget(cap), "pattern_mc", 150, 254, 250, 60);
    sample->setAccessibleName("caption pattern; press to choose");
    sample->setCursor(Qt::PointingHandCursor);
    place(new QLabel(sample), "caption_sample", 0, 0, 250, 60)->setAlignment(Qt::AlignCenter);
    auto* choose = button(sample, "choose_pattern", "", 0, 0, 250, 60);
    choose->setAccessibleName("choose the caption pattern");
    choose->setStyleSheet(
        "QPushButton { background: transparent; border: none; }"
        "QPushButton:focus { border: 2px solid #F79E00; }");
    auto* chooser =
        place(new Panel(cap, QColor(12, 18, 26, 252)), "pattern_holder", 10, 44, 400, 340);
    place(new QWidget(chooser), "all_patterns_mc", 0, 0, 400, 340);
    for (int i = 0; i < 18; ++i) {
        const QString name = "p" + QString::number(i + 1);
        auto* swatch = new IconButton(QString::fromLatin1(tavik::caption_pattern_name(i)), {},
                                      "pattern " + QString::number(i + 1), chooser);
        place(swatch, name.toLatin1().constData(), 12 + (i % 6) * 64, 12 + (i / 6) * 92, 58, 86);
    }
    auto* controls = place(new QWidget(chooser), "control_panel_mc", 0, 296, 400, 44);
    auto* title = new QLabel("Choose a pattern", controls);
    title->setGeometry(12, 0, 380, 44);
    title->setStyleSheet("color: #D8E2EA; font-family: Arial; font-size: 15px;");

    QWidget* theme = make_page(THEME_PG, "theme_pg_mc", "THEME");
    list(theme, "theme_style_cp", "Theme", 50);
    list(theme, "wind_speed_cp", "Wind", 100);
    list(theme, "vertical_speed_cp", "Fall speed", 150);
    list(theme, "density_cp", "Density", 200);
    caption(theme, "Colour", 256);
    auto* flakes = new ColorPicker("flake_color", stage_widget_, theme);
    flakes->setGeometry(150, 254, 250, 44);
    flakes->setAccessibleName("theme colour");
    flakes->set_selected(0xFFFFFF);

    reports_->build_page(make_page(BUG_PG, "bug_pg_mc", "REPORT A PROBLEM"));
    downloads_->build_page(make_page(DOWNLOAD_PG, "download_pg_mc", "DOWNLOADS"));

    QWidget* media = make_page(MEDIA_PG, "media_pg_mc", "ADD A PICTURE OR VIDEO");
    pages[MEDIA_PG2] = media;
    button(media, "browse_image_btn", "Picture", 20, 60, 380, 56);
    button(media, "browse_video_btn", "Video", 20, 130, 380, 56);
    button(media, "camera_btn", "Camera", 20, 200, 380, 56);

    share_->build_page(make_page(SHARE_PG, "share_pg_mc", "SHARE"));
}

void EditorMain::link_page_icons() {
    // The icons that open the pages, in the order of the table.
    const char* const openers[] = {
        "all_icons_mc.entry_btn",   "all_icons_mc.exit_btn",      "all_icons_mc.slide_btn",
        "all_icons_mc.music_btn",   "all_icons_mc.caption_btn",   "all_icons_mc.theme_btn",
        "menu_panel_mc.report_btn", "menu_panel_mc.download_btn", "all_icons_mc.browse_btn",
        "all_icons_mc.swap_btn",    "all_icons_mc.share_btn"};
    for (int p = 0; p < PAGE_COUNT; ++p) buttons[p] = ctl<QAbstractButton>(openers[p]);
}

}  // namespace vimbrel::editor
