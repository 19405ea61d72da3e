// The editor's side of the online services still to come (downloads, problem reports, adverts,
// device information): the start-up steps and handlers are wired and do nothing yet.
#include "editor/editor_main.h"

namespace vimbrel::editor {

void EditorMain::InitCapabilities() {
    guard("InitCapabilities", [] {});
}

void EditorMain::init_house_ad() {
    guard("init_house_ad", [] {});
}

void EditorMain::close_house_ad() {}
void EditorMain::SubmitBug() {}

}  // namespace vimbrel::editor
