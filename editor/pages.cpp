// The page table: one settings page open at a time, opened and closed by its icon, sliding in
// from the left (PageSlider, shell/page_slider.h); the effect pages' icons show the browse-first
// message while the slide is empty.
#include <QAbstractButton>
#include <QApplication>

#include "editor/controls.h"
#include "editor/editor_main.h"
#include "editor/message_box.h"
#include "editor/online/downloads.h"
#include "editor/shell/page_slider.h"
#include "editor/slide/current_slide.h"
#include "editor/shell/profile.h"

namespace vimbrel::editor {

namespace {

bool is_effect_page(int page) {
    return page >= EditorMain::ENTRY_PG && page <= EditorMain::THEME_PG;
}

}  // namespace

void EditorMain::ResetPages() {
    guard("ResetPages", [this] {
        for (int p = 0; p < PAGE_COUNT; ++p) {
            slider_->park(pages[p]);
            // The media page stands twice in the table; its done button is wired once.
            if (p != MEDIA_PG2) wire(page_done_[std::size_t(p)], "OnDonePg", &EditorMain::OnDonePg);
            disablePageIcon(p);
            connect(buttons[p], &QAbstractButton::clicked, this, [this, p] {
                if (slider_->icon_enabled(p))
                    guard("ShowThisPage", [this, p] { ShowThisPage(p); });
                else if (is_effect_page(p))
                    Msgbox(BROWSE_FIRST, ERROR);
            });
        }
        for (int p : {BUG_PG, DOWNLOAD_PG, MEDIA_PG, SHARE_PG}) enablePageIcon(p);
    });
}

void EditorMain::InitPageAnimation() {
    guard("InitPageAnimation", [this] { slider_->stop(); });
}

bool EditorMain::page_icon_enabled(int page) const {
    return slider_->icon_enabled(page);
}

void EditorMain::enablePageIcon(int page) {
    if (page < 0 || page >= PAGE_COUNT) return;
    slider_->set_icon_enabled(page, true, buttons[page]);
}

void EditorMain::disablePageIcon(int page) {
    if (!is_effect_page(page)) return;
    slider_->set_icon_enabled(page, false, buttons[page]);
}

void EditorMain::ShowThisPage(int page) {
    if (page == active_page) {
        hidePage(page);
        active_page = NO_PAGE;
    } else {
        hidePage(active_page);
        active_page = page;
        QWidget* p = pages[page];
        p->raise();
        if (msg_->showing()) msg_->raise();
        slider_->slide_in(p);
        if (page == DOWNLOAD_PG) LoadDownloadXML();
    }
    hide_menu();
}

void EditorMain::hidePage(int page) {
    if (page < 0 || page >= PAGE_COUNT) return;
    QWidget* p = pages[page];
    slider_->park(p);
    // The keys leave a parked page with it: Enter must not press a button no one can see.
    if (p->isAncestorOf(QApplication::focusWidget()) ||
        p->isAncestorOf(stage_widget_->focusWidget()))
        stage_widget_->setFocus();
    current_slide().page_closed(page);
}

void EditorMain::OnDonePg() {
    if (active_page == BUG_PG) SubmitBug();
    if (active_page == DOWNLOAD_PG && downloads_->download_enabled()) StartDownload();
    hidePage(active_page);
    active_page = NO_PAGE;
}

void EditorMain::CancelExtraPage() {
    hidePage(active_page);
    active_page = NO_PAGE;
}

bool EditorMain::focusable(QWidget* w) const {
    if (msg_->showing() && msg_->level() == QUESTION) return msg_->isAncestorOf(w);
    if (msg_->showing() && (w == msg_ || msg_->isAncestorOf(w))) return true;
    if (profile_->panel_shown()) return profile_->reg_mc()->isAncestorOf(w);
    for (QWidget* p : pages)
        if (p && p->isAncestorOf(w) && p->x() < 0) return false;
    return true;
}

}  // namespace vimbrel::editor
