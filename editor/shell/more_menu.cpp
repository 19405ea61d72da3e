/*
 * Builds the menu once, opens it by moving the panel from the offstage widget to the stage and
 * closes it by moving it back. Open and seen are separate flags: a menu opened while it may not be
 * seen stays hidden until set_seen allows it.
 */
#include "editor/shell/more_menu.h"

#include "editor/controls.h"

namespace vimbrel::editor {

MoreMenu::MoreMenu(QWidget* stage, QWidget* offstage)
    : stage_(stage),
      offstage_(offstage),
      panel_(place(new Panel(offstage), "menu_panel_mc", 560, 64, 236, 374)) {
    panel_->setAccessibleName("more menu");
    const struct {
        IconButton** button;
        const char* name;
        const char* art;
        const char* caption;
    } rows[] = {{&help_btn, "help_btn", "ed_help", "Help"},
                {&about_btn, "about_btn", "ed_about", "About"},
                {&website_btn, "website_btn", "ed_website", "Website"},
                {&report_btn, "report_btn", "ed_report", "Report a problem"},
                {&download_btn, "download_btn", "ed_download", "Downloads"},
                {&video_btn, "video_btn", "ed_video", "Export video"},
                {&close_btn, "close_btn", "ed_close", "Exit"}};
    int y = 8;
    for (const auto& r : rows) {
        *r.button =
            place(new IconButton(r.art, r.caption, r.caption, panel_), r.name, 8, y, 220, 46);
        // Rows of 46 with gaps of 6: the seventh starts at 8 + 6 * 52 = 320 and ends at 366, 8
        // short of the panel's 374.
        y += 52;
    }
}

void MoreMenu::set_seen(bool seen) {
    seen_ = seen;
    // Off the stage the flag is only stored; show() reads it later.
    if (panel_->parentWidget() == stage_) panel_->setVisible(seen);
}

void MoreMenu::show() {
    if (open_) return;
    panel_->setParent(stage_);
    panel_->raise();
    // setParent hides a widget; it shows again unless it may not be seen.
    if (seen_) panel_->show();
    open_ = true;
}

void MoreMenu::hide() {
    if (!open_) return;
    panel_->setParent(offstage_);
    open_ = false;
}

}  // namespace vimbrel::editor
