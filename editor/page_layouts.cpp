// The eleven pages and their controls. Every page is 420 by 450 units, parked left of the stage,
// with a `done` button; the places and captions here are the page layouts.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <QFileInfo>

#include "editor/controls.h"
#include "editor/editor_main.h"
#include "editor/online/downloads.h"
#include "editor/online/reports.h"
#include "editor/online/share.h"
#include "editor/page_widgets.h"
#include "editor/shell/main_screen.h"
#include "editor/shell/more_menu.h"
#include "editor/slide/current_slide.h"
#include "editor/slide/pattern_sample.h"
#include "tavik/player_helper.h"

namespace vimbrel::editor {

namespace {

constexpr int PAGE_W = 420, PAGE_H = 450;

QPushButton* button(QWidget* parent, const char* name, const QString& label, int x, int y, int w,
                    int h = 44) {
    return page_button(parent, name, label, x, y, w, h);
}

}  // namespace

// Enters the new page in two tables at `index`: the panel in `pages`, its DONE button in
// `page_done_`. ResetPages later parks and wires them from there, so `index` must lie within both
// tables. A second call for one index would leave the first panel on the stage with no table
// entry.
QWidget* EditorMain::make_page(int index, const char* name, const QString& title) {
    auto* page = place(new Panel(stage_widget_, QColor(22, 30, 40, 245)), name, int(PG_MC_X),
                       int(PG_MC_Y), PAGE_W, PAGE_H);
    page->setAccessibleName(title);
    auto* t = new QLabel(title, page);
    t->setGeometry(20, 6, 380, 34);
    t->setStyleSheet("color: #F79E00; font-family: Arial; font-size: 18px; font-weight: bold;");
    // 290 + 110 ends at 400, the right edge of the title; 396 + 44 ends at 440, 10 units above the
    // page's bottom.
    page_done_[std::size_t(index)] = button(page, "done", "DONE", 290, 396, 110);
    pages[index] = page;
    return page;
}

void EditorMain::build_pages() {
    // Set on the stage, the sheet reaches the controls of the pages below it. QLabel is not among
    // its selectors, which is why titles and captions carry a style of their own.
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

    // The six effect pages are the current slide's.
    CurrentSlide::Hooks hooks;
    hooks.make_page = [this](int index, const char* name, const QString& title) {
        return make_page(index, name, title);
    };
    hooks.guard = [this](const char* name, const std::function<void()>& fn) { guard(name, fn); };
    // Read at each call, so the slide part learns which page is open now, not which was open at
    // build time.
    hooks.active_page = [this] { return active_page; };
    hooks.pattern_sample = [this](int pattern) {
        return draw_pattern_sample(host_, clock_, pattern);
    };
    // Gives 0 for an address with no local file and also for a local file that does not exist, so
    // 0 does not tell the two apart.
    hooks.file_bytes = [this](const QString& address) -> long long {
        const auto resolved = host_.resolve(address.toStdString());
        return resolved.local_file.isEmpty() ? 0 : QFileInfo(resolved.local_file).size();
    };
    current_slide_ = std::make_unique<CurrentSlide>(stage_widget_, std::move(hooks));
    build_media_intake();

    reports_->build_page(make_page(BUG_PG, "bug_pg_mc", "REPORT A PROBLEM"));
    downloads_->build_page(make_page(DOWNLOAD_PG, "download_pg_mc", "DOWNLOADS"));

    // Browse and Swap open the same media page.
    media_intake_->build_page(make_page(MEDIA_PG, "media_pg_mc", "ADD A PICTURE OR VIDEO"));
    // Two indices share one panel, so parking either parks both; the DONE button is stored at
    // MEDIA_PG alone.
    pages[MEDIA_PG2] = pages[MEDIA_PG];

    share_->build_page(make_page(SHARE_PG, "share_pg_mc", "SHARE"));
}

void EditorMain::link_page_icons() {
    // The icons that open the pages, in the order of the table.
    const MainScreen& s = *screen_;
    // Position is the link: ResetPages ties buttons[p] to pages[p], so moving an entry makes its
    // icon open another page. The table must be filled before ResetPages runs.
    buttons = {s.entry_btn,   s.exit_btn,  s.slide_btn,       s.music_btn,
               s.caption_btn, s.theme_btn, menu_->report_btn, menu_->download_btn,
               s.browse_btn,  s.swap_btn,  s.share_btn};
}

}  // namespace vimbrel::editor
