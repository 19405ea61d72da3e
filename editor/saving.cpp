// Saving and the slideshow list's operations. Writing slideshows comes with the saving work;
// until then a save writes nothing and reports false.
#include "editor/editor_main.h"
#include "editor/slide_list.h"

namespace vimbrel::editor {

bool EditorMain::saveXMLFile(const vimbrel::Document&, const QString&, bool, bool, bool) {
    return false;
}

void EditorMain::save_slideshow() {}

QString EditorMain::GetNewFileName() {
    return slide_list_->new_name();
}

void EditorMain::update_slidelist(const QString& userpath, bool deleted) {
    if (deleted)
        slide_list_->remove(slideshow_te_be_deleted);
    else
        slide_list_->add(userpath + ".sho");
}

}  // namespace vimbrel::editor
