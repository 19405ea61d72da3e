// The page table: one settings page open at a time, opened and closed by its icon, sliding in
// from the left; the effect pages' icons show the browse-first message while the slide is empty.
#include <QAbstractButton>
#include <QApplication>

#include "editor/controls.h"
#include "editor/editor_main.h"
#include "editor/message_box.h"
#include "editor/online/downloads.h"
#include "editor/slide/current_slide.h"
#include "editor/shell/profile.h"

namespace vimbrel::editor {

namespace {

// The slide-in: x offsets from the parked place, one per display frame.
constexpr double SLIDE_OFFSETS[] = {0,       18.1354, 54.4063, 90.6771, 126.948, 163.219, 217.625,
                                    253.896, 290.167, 326.438, 362.708, 398.979, 465};
constexpr int SLIDE_FRAMES = int(std::size(SLIDE_OFFSETS));

bool is_effect_page(int page) {
    return page >= EditorMain::ENTRY_PG && page <= EditorMain::THEME_PG;
}

}  // namespace

void EditorMain::ResetPages() {
    guard("ResetPages", [this] {
        for (int p = 0; p < PAGE_COUNT; ++p) {
            pages[p]->move(int(PG_MC_X), int(PG_MC_Y));
            // The media page stands twice in the table; its done button is wired once.
            if (p != MEDIA_PG2)
                wire(pages[p]->findChild<QAbstractButton*>("done", Qt::FindDirectChildrenOnly),
                     "OnDonePg", &EditorMain::OnDonePg);
            disablePageIcon(p);
            connect(buttons[p], &QAbstractButton::clicked, this, [this, p] {
                if (icon_enabled_[p])
                    guard("ShowThisPage", [this, p] { ShowThisPage(p); });
                else if (is_effect_page(p))
                    Msgbox(BROWSE_FIRST, ERROR);
            });
        }
        for (int p : {BUG_PG, DOWNLOAD_PG, MEDIA_PG, SHARE_PG}) enablePageIcon(p);
    });
}

void EditorMain::InitPageAnimation() {
    guard("InitPageAnimation", [this] {
        sliding_ = nullptr;
        slide_frame_ = 0;
    });
}

void EditorMain::enablePageIcon(int page) {
    if (page < 0 || page >= PAGE_COUNT) return;
    icon_enabled_[page] = true;
    if (auto* b = qobject_cast<IconButton*>(buttons[page])) b->set_dimmed(false);
}

void EditorMain::disablePageIcon(int page) {
    if (!is_effect_page(page)) return;
    icon_enabled_[page] = false;
    if (auto* b = qobject_cast<IconButton*>(buttons[page])) b->set_dimmed(true);
}

void EditorMain::ShowThisPage(int page) {
    if (page == active_page) {
        hidePage(page);
        active_page = NO_PAGE;
    } else {
        hidePage(active_page);
        active_page = page;
        QWidget* p = pages[page];
        p->move(int(PG_MC_X), int(PG_MC_Y));
        p->raise();
        if (msg_->showing()) msg_->raise();
        sliding_ = p;
        slide_frame_ = 0;
        if (!slide_ticks_) slide_ticks_ = clock_.add_frame_handler([this] { step_slide_in(); });
        if (page == DOWNLOAD_PG) LoadDownloadXML();
    }
    hide_menu();
}

void EditorMain::step_slide_in() {
    if (sliding_ && slide_frame_ + 1 < SLIDE_FRAMES) {
        ++slide_frame_;
        sliding_->move(int(std::lround(PG_MC_X + SLIDE_OFFSETS[slide_frame_])), int(PG_MC_Y));
        if (slide_frame_ + 1 < SLIDE_FRAMES) return;
    }
    sliding_ = nullptr;
    clock_.remove_frame_handler(slide_ticks_);
    slide_ticks_ = 0;
}

void EditorMain::hidePage(int page) {
    if (page < 0 || page >= PAGE_COUNT) return;
    QWidget* p = pages[page];
    if (sliding_ == p) sliding_ = nullptr;
    p->move(int(PG_MC_X), int(PG_MC_Y));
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
