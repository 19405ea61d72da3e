// The editor's side of the online services still to come (downloads): the handlers are wired
// and do nothing yet.
#include "editor/editor_main.h"

namespace vimbrel::editor {

void EditorMain::CancelDownload() {}
void EditorMain::StartDownload() {}
void EditorMain::LoadDownloadXML() {}

}  // namespace vimbrel::editor
