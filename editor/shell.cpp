// The MORE menu, the Menu and Back keys, and ending the program.
#include <QApplication>
#include <QKeyEvent>

#include "editor/controls.h"
#include "editor/editor_main.h"
#include "editor/message_box.h"
#include "editor/shell/main_screen.h"
#include "editor/shell/more_menu.h"

namespace vimbrel::editor {

namespace {

// Hears every key press of the application and passes it on: F10 and the Menu key are the
// phone's Menu key, Escape and the Back key its Back key. Presses are not consumed.
class KeyListener : public QObject {
  public:
    explicit KeyListener(EditorMain& editor) : editor_(editor) {}

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        // A key press reaches the window first and is then forwarded inside it: hear it once.
        const bool press = event->type() == QEvent::KeyPress;
        if ((!press && event->type() != QEvent::KeyRelease) || receiver != editor_.key_window())
            return false;
        auto* key_event = static_cast<QKeyEvent*>(event);
        if (key_event->isAutoRepeat()) return false;
        const int key = key_event->key();
        const tavik::Key phone_key = (key == Qt::Key_F10 || key == Qt::Key_Menu) ? tavik::Key::Menu
                                     : (key == Qt::Key_Escape || key == Qt::Key_Back)
                                         ? tavik::Key::Back
                                         : tavik::Key::Other;
        if (press) {
            if (phone_key != tavik::Key::Other) editor_.MenuHandler(phone_key);
        } else {
            // The engine (a preview) hears the keys as they are released.
            editor_.stage().dispatch_key_up(phone_key);
        }
        return false;
    }

  private:
    EditorMain& editor_;
};

}  // namespace

void EditorMain::InitMenu() {
    guard("InitMenu", [this] {
        menu_->panel()->move(560, 64);
        key_listener_ = std::make_unique<KeyListener>(*this);
        qApp->installEventFilter(key_listener_.get());
        const MoreMenu& m = *menu_;
        wire(m.close_btn, "ConfirmCloseApp", &EditorMain::ConfirmCloseApp);
        wire(m.help_btn, "showHelpPanel", &EditorMain::showHelpPanel);
        wire(m.about_btn, "AboutHandler", &EditorMain::AboutHandler);
        wire(m.website_btn, "WebsiteHandler", &EditorMain::WebsiteHandler);
        wire(m.video_btn, "export_video", &EditorMain::export_video);
        wire(screen_->share_btn, "CheckSlideshowShare", &EditorMain::CheckSlideshowShare);
    });
}

void EditorMain::set_menu_panel_visible(bool visible) {
    menu_->set_seen(visible);
}

bool EditorMain::is_menu_visible() const {
    return menu_->open();
}

void EditorMain::MoreHandler() {
    if (is_menu_visible())
        hide_menu();
    else
        show_menu();
}

void EditorMain::show_menu() {
    if (menu_->open()) return;
    // A question waits for its answer; any other message is closed rather than left under the
    // menu.
    if (msg_->showing()) {
        if (msg_->level() == QUESTION) return;
        hideMsgbox();
    }
    menu_->show();
}

void EditorMain::hide_menu() {
    if (!menu_->open()) return;
    menu_->hide();
    stage_widget_->setFocus();
}

void EditorMain::MenuHandler(tavik::Key key) {
    guard("MenuHandler", [this, key] {
        if (key == tavik::Key::Menu) {
            MoreHandler();
        } else if (key == tavik::Key::Back) {
            HideTileList();
        }
    });
}

void EditorMain::ConfirmCloseApp() {
    Msgbox("Auto-save File Before Exit?", QUESTION, "YES", "NO");
    msg_->on_ok([this] { guard("SaveAndCloseApp", [this] { SaveAndCloseApp(); }); });
    msg_->on_cancel([this] { guard("CloseApp", [this] { CloseApp(); }); });
}

void EditorMain::SaveAndCloseApp() {
    // The program ends whether or not the save succeeded.
    guard("saveXMLFile", [this] { saveXMLFile(slideshow_name(), false, true); });
    exit_app(0);
}

void EditorMain::CloseApp() {
    exit_app(0);
}

}  // namespace vimbrel::editor
