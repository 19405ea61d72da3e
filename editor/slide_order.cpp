// Slide order and deletion. To come; the handlers are wired and do nothing yet.
#include "editor/editor_main.h"

namespace vimbrel::editor {

void EditorMain::sort_handler() {}
void EditorMain::move_up_handler() {}
void EditorMain::move_down_handler() {}
void EditorMain::delete_slide_handler() {}

}  // namespace vimbrel::editor
