// The slideshow library and the music library (the tile panel). To come; the handlers are
// wired and do nothing yet.
#include "editor/editor_main.h"

namespace vimbrel::editor {

void EditorMain::open_slideshow() {}
void EditorMain::BrowseMusicLib() {}
void EditorMain::prev_tiles() {}
void EditorMain::next_tiles() {}
void EditorMain::OpenNewFile() {}
void EditorMain::StartDeleteFile() {}
void EditorMain::CancelDeleteMode() {}
void EditorMain::CloseTiles() {}

}  // namespace vimbrel::editor
