// The editor's side of the online services (upload, share links, downloads, problem reports,
// adverts, device information). To come; the start-up steps and handlers are wired and do
// nothing yet.
#include "editor/editor_main.h"

namespace vimbrel::editor {

void EditorMain::InitCapabilities() {
    guard("InitCapabilities", [] {});
}

void EditorMain::init_house_ad() {
    guard("init_house_ad", [] {});
}

void EditorMain::CheckSlideshowShare() {}
void EditorMain::CancelUpload() {}
void EditorMain::on_facebook_btn() {}
void EditorMain::on_email_btn() {}
void EditorMain::on_other_btn() {}
void EditorMain::on_embed_btn() {}
void EditorMain::on_twitter_btn() {}
void EditorMain::close_house_ad() {}
void EditorMain::SubmitBug() {}

}  // namespace vimbrel::editor
