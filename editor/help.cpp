// Help mode (a help icon over every main-screen button), About and the product's web page.
#include <QRegion>

#include "editor/controls.h"
#include "editor/editor_main.h"
#include "editor/message_box.h"

namespace vimbrel::editor {

namespace {

#define ORANGE(t) "<font color='#F79E00'>" t "</font>"

struct HelpIcon {
    const char* name;
    const char* target;
    const char* text;
};

const HelpIcon HELP_ICONS[] = {
    {"up_help", "sort_panel_mc.move_up_btn",
     ORANGE("MOVE UP") "<br><br>Click on this button to move slide up in order."},
    {"down_help", "sort_panel_mc.move_down_btn",
     ORANGE("MOVE DOWN") "<br><br>Click on this button to move slide down in order."},
    {"sort_help", "all_icons_mc.sort_btn",
     ORANGE("SORT AND DELETE") "<br><br>Click on this button to show or hide sort and delete "
                               "button."},
    {"delete_help", "sort_panel_mc.delete_btn",
     ORANGE("DELETE SLIDE") "<br><br>Click on this button to delete the current slide."},
    {"close_help", "all_icons_mc.close_btn",
     ORANGE("EXIT") "<br><br>Click on this button to exit the application."},
    {"more_help", "all_icons_mc.more_btn",
     ORANGE("MORE") "<br><br>click on this button to display additional menu."},
    {"entry_help", "all_icons_mc.entry_btn",
     ORANGE("ENTRY EFFECT") "<br>This feature allows you to add entrance animations to the image "
                            "in this slide.<br><br>You can choose the type and speed of "
                            "animation."},
    {"exit_help", "all_icons_mc.exit_btn",
     ORANGE("EXIT EFFECT") "<br>This feature allows you to add exit animations to the image in "
                           "this slide.<br><br>You can choose the type and speed of "
                           "animation.<br><br>Click on 'sync with entry' checkbox if you wish to "
                           "overlap exit animation with entrance of next slide."},
    {"slide_help", "all_icons_mc.slide_btn",
     ORANGE("SLIDE EFFECT") "<br>This feature allows you to add effect to the image once it is "
                            "loaded.<br><br>You can choose the type of animation, tint style and "
                            "the duration of display."},
    {"music_help", "all_icons_mc.music_btn",
     ORANGE("MUSIC") "<br>This feature allows you to add background music to "
                     "slideshow.<br><br>You can choose a different music for every slide, or "
                     "continue it across various slides by clicking on 'continue from prev' "
                     "checkbox.<br><br>Fade allows smooth entrance and exit of music."},
    {"caption_help", "all_icons_mc.caption_btn",
     ORANGE("CAPTION") "<br>This feature allows you to add text to your slide.<br><br>You can "
                       "choose the style, color and font size of your caption!"},
    {"save_help", "all_icons_mc.save_btn",
     ORANGE("SAVE") "<br>Click on this button to save your slideshow."},
    {"preview_help", "all_icons_mc.preview_btn",
     ORANGE("PREVIEW") "<br>Click on this button to preview the Slideshow."},
    {"share_help", "all_icons_mc.share_btn",
     ORANGE("SHARE ON FACEBOOK") "<br>Click on this button to upload your slideshow & share on "
                                 "FACEBOOK. You can mention title in the textfield "
                                 "provided.<br><br>Once you click on share, you can choose a "
                                 "thumbnail of your choice before posting it on the wall!"},
    {"open_help", "all_icons_mc.open_btn",
     ORANGE("OPEN FILE") "<br>Click on this button to select and load an existing slideshow."},
    {"browse_help", "all_icons_mc.browse_btn",
     ORANGE("BROWSE IMAGE") "<br>Click on this button to select and add an image to the "
                            "slide.<br><br>HINT: PINCH TO ZOOM and SWIPE TO ALIGN the image if "
                            "size does not match the panel."},
    {"ok_help", "all_icons_mc.ok_btn",
     ORANGE("OK") "<br>Click on this button to save this slide and proceed to next.<br><br>You "
                  "can add a new image in the next slide."},
    {"next_help", "all_icons_mc.next_btn",
     ORANGE("NEXT") "<br>Click on this button to navigate to next slide."},
    {"prev_help", "all_icons_mc.prev_btn",
     ORANGE("PREVIOUS") "<br>Click on this button to navigate to previous slide."},
    {"swap_help", "all_icons_mc.swap_btn",
     ORANGE("SWAP IMAGE") "<br>Click on this button to select & load a new image for current "
                          "slide."},
    {"theme_help", "all_icons_mc.theme_btn",
     ORANGE("THEME") "<br>Click on this button to add flying objects to current slide. <br>You "
                     "can add balloons, hearts, flowers etc and customize speed."},
    {"export_help", "all_icons_mc.export_btn",
     ORANGE("EXPORT") " STANDALONE PLAYER<br>Click on this button to export your slideshow as a "
                      "Desktop player file with an accompanying HTML page."},
};

// The ten controls whose visibility help mode saves and restores.
const char* const SAVED_CONTROLS[] = {"all_icons_mc.next_btn",       "all_icons_mc.prev_btn",
                                      "all_icons_mc.ok_btn",         "all_icons_mc.swap_btn",
                                      "all_icons_mc.browse_btn",     "sort_panel_mc.move_up_btn",
                                      "sort_panel_mc.move_down_btn", "all_icons_mc.sort_btn",
                                      "sort_panel_mc.delete_btn",    "all_icons_mc.sort_panel_mc"};

}  // namespace

const char* EditorMain::HELP_TEXT =
    ORANGE("HELP") "<br>This app allows you create various slides and play them all as a "
                   "slideshow. You can add images and animation to each slide.<br><br>" ORANGE(
                       "Get started by clicking on 'BROWSE IMAGE'") "<br><br>Help for each icon "
                                                                    "has been turned on. Click on "
                                                                    "help icon again to turn it "
                                                                    "off.";

#undef ORANGE

const std::vector<std::pair<const char*, const char*>>& EditorMain::help_texts() {
    static const std::vector<std::pair<const char*, const char*>> texts = [] {
        std::vector<std::pair<const char*, const char*>> out;
        for (const HelpIcon& h : HELP_ICONS) out.emplace_back(h.name, h.text);
        return out;
    }();
    return texts;
}

void EditorMain::build_help_panel() {
    auto* panel = place(new Panel(stage_widget_, QColor()), "help_panel_mc", 0, 0, 800, 480);
    panel->setAccessibleName("help");
    QRegion reachable;
    for (const HelpIcon& h : HELP_ICONS) {
        QWidget* target = control(h.target);
        const QPoint at = target->mapTo(stage_widget_, QPoint(target->width() - 24, -2));
        auto* b = place(new IconButton("ed_help_icon", {}, QString("help: ") + (h.name), panel),
                        h.name, at.x(), std::max(0, at.y()), 26, 26);
        reachable += b->geometry();
    }
    auto* close = place(new IconButton("ed_close", "HELP OFF", "leave help", panel), "close_btn",
                        610, 2, 60, 58);
    reachable += close->geometry();
    // Clicks between the icons reach the controls under the panel.
    panel->setMask(reachable);
    help_panel_mc = panel;
}

void EditorMain::InitHelp() {
    guard("InitHelp", [this] {
        help_panel_mc->hide();
        wire("help_panel_mc.close_btn", "hideHelpPanel", &EditorMain::hideHelpPanel);
        for (const HelpIcon& h : HELP_ICONS) {
            auto* b = ctl<QAbstractButton>(QString("help_panel_mc.") + h.name);
            const char* text = h.text;
            connect(b, &QAbstractButton::clicked, this,
                    [this, name = h.name, text] { guard(name, [&] { Msgbox(text, NOTIFY); }); });
        }
    });
}

void EditorMain::showHelpPanel() {
    hide_menu();
    hidePage(active_page);
    active_page = NO_PAGE;
    help_panel_mc->raise();
    help_panel_mc->show();
    Msgbox(HELP_TEXT, NOTIFY);
    bool* saved[] = {&next_visible,   &prev_visible,      &ok_visible,   &swap_visible,
                     &browse_visible, &up_visible,        &down_visible, &sort_visible,
                     &delete_visible, &sort_panel_visible};
    for (std::size_t i = 0; i < std::size(SAVED_CONTROLS); ++i) {
        QWidget* w = control(SAVED_CONTROLS[i]);
        *saved[i] = !w->isHidden();
        w->show();
    }
}

void EditorMain::hideHelpPanel() {
    help_panel_mc->hide();
    const bool saved[] = {next_visible,   prev_visible,      ok_visible,   swap_visible,
                          browse_visible, up_visible,        down_visible, sort_visible,
                          delete_visible, sort_panel_visible};
    for (std::size_t i = 0; i < std::size(SAVED_CONTROLS); ++i)
        control(SAVED_CONTROLS[i])->setVisible(saved[i]);
}

void EditorMain::AboutHandler() {
    hide_menu();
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
