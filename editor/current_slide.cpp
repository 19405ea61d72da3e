// The current slide: storing it, moving between slides and the preview. To come; the handlers
// are wired and do nothing yet.
#include "editor/editor_main.h"

namespace vimbrel::editor {

void EditorMain::OnOKPressed() {}
void EditorMain::NextSlide() {}
void EditorMain::PrevSlide() {}
void EditorMain::preview_slideshow() {}

}  // namespace vimbrel::editor
