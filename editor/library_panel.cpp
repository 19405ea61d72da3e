// The slideshow library and the music library (the tile panel). To come; the handlers are
// wired and do nothing yet.
#include <QLineEdit>

#include "editor/editor_main.h"

namespace vimbrel::editor {

void EditorMain::open_slideshow() {}
void EditorMain::BrowseMusicLib() {}
void EditorMain::prev_tiles() {}
void EditorMain::next_tiles() {}
void EditorMain::OpenNewFile() {
    auto* name = ctl<QLineEdit>("filename_mc.filename_txt");
    saveXMLFile(savedXML, name->text(), true, false, true);
    savedXML = vimbrel::Document();
    name->setText(GetNewFileName());
    item_id = 0;
    OnItemChanged();
}
void EditorMain::StartDeleteFile() {}
void EditorMain::CancelDeleteMode() {}
void EditorMain::CloseTiles() {}

}  // namespace vimbrel::editor
