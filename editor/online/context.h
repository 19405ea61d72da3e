// What every online part is given by the editor: the HTTP client, the settings (read at each use,
// so a changed service address counts at once), the message box, and the editor's handler guard,
// log and visibility test. A part sees nothing else of the editor.
#pragma once

#include <QString>
#include <functional>

#include "editor/message_box.h"
#include "editor/settings.h"

class QWidget;

namespace vimbrel::editor::online {

class NetworkClient;

struct Context {
    NetworkClient& network;
    const EditorSettings& settings;
    MessageBox& msg;
    // Runs fn as the handler `name` (logged, every error caught and logged).
    std::function<void(const char* name, const std::function<void()>& fn)> guard;
    std::function<void(const QString&)> log;
    // Whether a user would see the control once its page is open.
    std::function<bool(const QWidget*)> seen;
    // Closes the page that is open, if any (a page's CANCEL).
    std::function<void()> close_page;

    // The message box as the editor's handlers show and hide it: each a guarded handler of its
    // own, so the log names it.
    void Msgbox(const QString& txt, int level = MessageBox::ERROR, const QString& ok_lbl = {},
                const QString& cancel_lbl = {}, const QString& default_input = {},
                const QString& alt_lbl = {}) const {
        guard("Msgbox",
              [&] { msg.show_message(txt, level, ok_lbl, cancel_lbl, default_input, alt_lbl); });
    }
    void hideMsgbox() const {
        guard("hideMsgbox", [this] { msg.hide_message(); });
    }
};

// The user profile as the online parts read it: who reports and shares, and the upload key.
struct User {
    QString name, email, key;
    bool empty() const { return name.isEmpty() && email.isEmpty(); }
};

}  // namespace vimbrel::editor::online
