// Saving and the slideshow list's operations.
#include "editor/editor_main.h"
#include "editor/slide_list.h"

namespace vimbrel::editor {

// The working copy and the slideshow's file; the list entry. Thumbnails and the user's messages
// come with the saving work.
bool EditorMain::saveXMLFile(const vimbrel::Document& doc, const QString& userpath, bool overwrite,
                             bool preview, bool) {
    const bool stored = saveXML(true);
    if (!stored && doc.slide_count() == 0) {
        Msgbox("Slideshow is empty!<br><br>Lets create or load one!", ERROR);
        return false;
    }
    QString error;
    if (!write_working_copy(&error)) {
        log(error);
        return false;
    }
    if (preview) return true;
    if (!storage_.copy(Storage::Root::Private, "vimbrel/vimbrel.xml", Storage::Root::Private,
                       "vimbrel/" + userpath + ".sho", overwrite, &error)) {
        log(error);
        return false;
    }
    update_slidelist(userpath);
    return true;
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
