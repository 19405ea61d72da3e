// The user profile's handlers, forwarded to the Profile part (shell/profile.h), which owns the
// profile and the register panel.
#include <stdexcept>

#include "editor/editor_main.h"
#include "editor/shell/profile.h"

namespace vimbrel::editor {

const Profile::User& EditorMain::user_xml() const {
    return profile_->user();
}

void EditorMain::LoadUser() {
    guard("LoadUser", [this] {
        if (profile_->load()) {
            set_menu_panel_visible(true);
            hide_menu();
            return;
        }
        show_register_panel();
    });
}

bool EditorMain::ensure_upload_key() {
    QString error;
    if (profile_->ensure_upload_key(&error)) return true;
    log("The upload key could not be kept in the user profile: " + error);
    return false;
}

void EditorMain::show_register_panel() {
    profile_->show_panel();
}

void EditorMain::registerUser() {
    if (!profile_->register_user()) {
        Msgbox("Fields cannot be empty");
        return;
    }
    set_menu_panel_visible(true);
    hide_menu();
    Msgbox("Registration Successful", SUCCESS);
}

}  // namespace vimbrel::editor
