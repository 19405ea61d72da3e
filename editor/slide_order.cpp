// Slide order and deletion: the sort panel, moving the current slide up or down (the editor
// follows it), deleting it after a question, and the blink of the slide number after a move.
#include <QLabel>

#include "editor/controls.h"
#include "editor/editor_main.h"
#include "editor/message_box.h"
#include "editor/shell/blink.h"
#include "editor/shell/main_screen.h"

namespace vimbrel::editor {

void EditorMain::sort_handler() {
    QWidget* panel = screen_->sort_panel_mc;
    panel->setVisible(panel->isHidden());
}

void EditorMain::move_up_handler() {
    saveXML(true);
    savedXML.swap_items(std::size_t(item_id - 1), std::size_t(item_id));
    EmphasizeSlideNo();
    item_id -= 1;
    OnItemChanged();
}

void EditorMain::move_down_handler() {
    saveXML(true);
    savedXML.swap_items(std::size_t(item_id), std::size_t(item_id + 1));
    EmphasizeSlideNo();
    item_id += 1;
    OnItemChanged();
}

void EditorMain::delete_slide_handler() {
    Msgbox("This slide will be deleted.<br><br>Are you sure?", QUESTION, "DELETE", "CANCEL");
    msg_->make_cancel_default();
    // The box drops this handler when it closes, so no later question runs it.
    msg_->on_ok([this] { guard("OnDeleteSlideConfirm", [this] { OnDeleteSlideConfirm(); }); });
    msg_->on_cancel([this] { hideMsgbox(); });
}

void EditorMain::OnDeleteSlideConfirm() {
    hideMsgbox();
    if (std::size_t(item_id) < savedXML.slide_count()) savedXML.remove_item(std::size_t(item_id));
    OnItemChanged();
}

void EditorMain::EmphasizeSlideNo() {
    slide_no_blink_->start();
}

void EditorMain::Emphasize() {
    QWidget* number = screen_->slide_no;
    number->setVisible(number->isHidden());
}

}  // namespace vimbrel::editor
