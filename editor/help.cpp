// Help mode's handlers (the panel is HelpMode's, shell/help_mode.h), About and the product's web
// page.
#include "editor/controls.h"
#include "editor/editor_main.h"
#include "editor/message_box.h"
#include "editor/shell/help_mode.h"

namespace vimbrel::editor {

// Works by joining adjacent string literals, so the argument must itself be a literal, not a
// variable.
#define ORANGE(t) "<font color='#F79E00'>" t "</font>"

const char* EditorMain::HELP_TEXT =
    ORANGE("HELP") "<br>This app allows you create various slides and play them all as a "
                   "slideshow. You can add images and animation to each slide.<br><br>" ORANGE(
                       "Get started by clicking on 'BROWSE IMAGE'") "<br><br>Help for each icon "
                                                                    "has been turned on. Click on "
                                                                    "help icon again to turn it "
                                                                    "off.";

#undef ORANGE

const std::vector<std::pair<const char*, const char*>>& EditorMain::help_texts() {
    return HelpMode::texts();
}

// Pairs icons and texts by position: the icon at index i shows the text at index i. The two lists
// must keep the same order, and there must be an icon for each text.
void EditorMain::InitHelp() {
    guard("InitHelp", [this] {
        help_->help_panel_mc()->hide();
        wire(help_->close_btn(), "hideHelpPanel", &EditorMain::hideHelpPanel);
        const auto& texts = HelpMode::texts();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const auto [name, text] = texts[i];
            // The pointers are captured by value, because the loop's pair is gone when the icon is
            // clicked.
            connect(help_->icons()[i], &QAbstractButton::clicked, this,
                    [this, name, text] { guard(name, [&] { Msgbox(text, NOTIFY); }); });
        }
    });
}

void EditorMain::showHelpPanel() {
    hide_menu();
    // The page is hidden while active_page still names it; only then is it reset, so it does not
    // go on naming a hidden page.
    hidePage(active_page);
    active_page = NO_PAGE;
    help_->show();
    Msgbox(HELP_TEXT, NOTIFY);
}

void EditorMain::hideHelpPanel() {
    help_->hide();
}

void EditorMain::AboutHandler() {
    hide_menu();
    // The version is joined in as a string literal. The credit line and website come from the
    // settings and are escaped, because the box reads its text as markup.
    Msgbox("<font color='#F79E00'>ABOUT</font><br><br>VIMBREL<br>Version " VIMBREL_VERSION
           "<br><br>" +
               escape_markup(settings_.credit_line) + "<br>" + escape_markup(settings_.website()),
           NOTIFY);
}

void EditorMain::WebsiteHandler() {
    hide_menu();
    open_url(QUrl(settings_.website()));
}

}  // namespace vimbrel::editor
