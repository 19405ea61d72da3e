// The editor's side of the online services still to come (upload, share links, downloads): the
// handlers are wired and do nothing yet.
#include "editor/editor_main.h"

namespace vimbrel::editor {

void EditorMain::CheckSlideshowShare() {}
void EditorMain::CancelUpload() {}
void EditorMain::on_facebook_btn() {}
void EditorMain::on_email_btn() {}
void EditorMain::on_other_btn() {}
void EditorMain::on_embed_btn() {}
void EditorMain::on_twitter_btn() {}

}  // namespace vimbrel::editor
