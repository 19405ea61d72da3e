// Export of a standalone package. To come; the handler is wired and does nothing yet.
#include "editor/editor_main.h"

namespace vimbrel::editor {

void EditorMain::export_package() {}

}  // namespace vimbrel::editor
