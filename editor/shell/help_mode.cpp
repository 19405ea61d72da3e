/*
 * Lays a help icon over the top right corner of each main-screen button listed in a constant
 * table. The constructor walks the table once, so the buttons must already stand at their places
 * under the stage; an icon does not follow a button moved later. The same table feeds the list of
 * texts, so icon i and text i belong together. Turning help on records the visibility of ten
 * controls and turning it off restores it, so the two calls must alternate, show first.
 */
#include "editor/shell/help_mode.h"

#include <QRegion>

#include "editor/controls.h"
#include "editor/shell/main_screen.h"

namespace vimbrel::editor {

namespace {

// The argument must be a string literal: the tags, the heading and the text after the macro are
// joined at compile time into one constant string.
#define ORANGE(t) "<font color='#F79E00'>" t "</font>"

struct HelpIcon {
    const char* name;
    // A pointer to the member, not to a button: the table can be constant although the buttons are
    // made at run time, and the constructor applies it to the screen it is given.
    IconButton* MainScreen::*target;
    const char* text;
};

const HelpIcon HELP_ICONS[] = {
    {"up_help", &MainScreen::move_up_btn,
     ORANGE("MOVE UP") "<br><br>Click on this button to move slide up in order."},
    {"down_help", &MainScreen::move_down_btn,
     ORANGE("MOVE DOWN") "<br><br>Click on this button to move slide down in order."},
    {"sort_help", &MainScreen::sort_btn,
     ORANGE("SORT AND DELETE") "<br><br>Click on this button to show or hide sort and delete "
                               "button."},
    {"delete_help", &MainScreen::delete_btn,
     ORANGE("DELETE SLIDE") "<br><br>Click on this button to delete the current slide."},
    {"close_help", &MainScreen::close_btn,
     ORANGE("EXIT") "<br><br>Click on this button to exit the application."},
    {"more_help", &MainScreen::more_btn,
     ORANGE("MORE") "<br><br>click on this button to display additional menu."},
    {"entry_help", &MainScreen::entry_btn,
     ORANGE("ENTRY EFFECT") "<br>This feature allows you to add entrance animations to the image "
                            "in this slide.<br><br>You can choose the type and speed of "
                            "animation."},
    {"exit_help", &MainScreen::exit_btn,
     ORANGE("EXIT EFFECT") "<br>This feature allows you to add exit animations to the image in "
                           "this slide.<br><br>You can choose the type and speed of "
                           "animation.<br><br>Click on 'sync with entry' checkbox if you wish to "
                           "overlap exit animation with entrance of next slide."},
    {"slide_help", &MainScreen::slide_btn,
     ORANGE("SLIDE EFFECT") "<br>This feature allows you to add effect to the image once it is "
                            "loaded.<br><br>You can choose the type of animation, tint style and "
                            "the duration of display."},
    {"music_help", &MainScreen::music_btn,
     ORANGE("MUSIC") "<br>This feature allows you to add background music to "
                     "slideshow.<br><br>You can choose a different music for every slide, or "
                     "continue it across various slides by clicking on 'continue from prev' "
                     "checkbox.<br><br>Fade allows smooth entrance and exit of music."},
    {"caption_help", &MainScreen::caption_btn,
     ORANGE("CAPTION") "<br>This feature allows you to add text to your slide.<br><br>You can "
                       "choose the style, color and font size of your caption!"},
    {"save_help", &MainScreen::save_btn,
     ORANGE("SAVE") "<br>Click on this button to save your slideshow."},
    {"preview_help", &MainScreen::preview_btn,
     ORANGE("PREVIEW") "<br>Click on this button to preview the Slideshow."},
    {"share_help", &MainScreen::share_btn,
     ORANGE("SHARE ON FACEBOOK") "<br>Click on this button to upload your slideshow & share on "
                                 "FACEBOOK. You can mention title in the textfield "
                                 "provided.<br><br>Once you click on share, you can choose a "
                                 "thumbnail of your choice before posting it on the wall!"},
    {"open_help", &MainScreen::open_btn,
     ORANGE("OPEN FILE") "<br>Click on this button to select and load an existing slideshow."},
    {"browse_help", &MainScreen::browse_btn,
     ORANGE("BROWSE IMAGE") "<br>Click on this button to select and add an image to the "
                            "slide.<br><br>HINT: PINCH TO ZOOM and SWIPE TO ALIGN the image if "
                            "size does not match the panel."},
    {"ok_help", &MainScreen::ok_btn,
     ORANGE("OK") "<br>Click on this button to save this slide and proceed to next.<br><br>You "
                  "can add a new image in the next slide."},
    {"next_help", &MainScreen::next_btn,
     ORANGE("NEXT") "<br>Click on this button to navigate to next slide."},
    {"prev_help", &MainScreen::prev_btn,
     ORANGE("PREVIOUS") "<br>Click on this button to navigate to previous slide."},
    {"swap_help", &MainScreen::swap_btn,
     ORANGE("SWAP IMAGE") "<br>Click on this button to select & load a new image for current "
                          "slide."},
    {"theme_help", &MainScreen::theme_btn,
     ORANGE("THEME") "<br>Click on this button to add flying objects to current slide. <br>You "
                     "can add balloons, hearts, flowers etc and customize speed."},
    {"export_help", &MainScreen::export_btn,
     ORANGE("EXPORT") " STANDALONE PLAYER<br>Click on this button to export your slideshow as a "
                      "Desktop player file with an accompanying HTML page."},
};

#undef ORANGE

}  // namespace

const std::vector<std::pair<const char*, const char*>>& HelpMode::texts() {
    // Built on the first call and kept from then on, so the reference stays valid; the pairs point
    // at the table's string literals and copy no text.
    static const std::vector<std::pair<const char*, const char*>> texts = [] {
        std::vector<std::pair<const char*, const char*>> out;
        for (const HelpIcon& h : HELP_ICONS) out.emplace_back(h.name, h.text);
        return out;
    }();
    return texts;
}

HelpMode::HelpMode(QWidget* stage, const MainScreen& screen)
    : kept_{screen.next_btn,   screen.prev_btn,     screen.ok_btn,        screen.swap_btn,
            screen.browse_btn, screen.move_up_btn,  screen.move_down_btn, screen.sort_btn,
            screen.delete_btn, screen.sort_panel_mc} {
    panel_ = place(new Panel(stage, QColor()), "help_panel_mc", 0, 0, 800, 480);
    panel_->setAccessibleName("help");
    QRegion reachable;
    for (const HelpIcon& h : HELP_ICONS) {
        const QWidget* target = screen.*h.target;
        // The icon starts 24 pixels left of the button's right edge and 2 above its top, in stage
        // coordinates. For browse_btn, 60 wide at (212, 404), that is 212 + 60 - 24 = 248 and 404
        // - 2 = 402. mapTo needs the stage to be an ancestor of the button.
        const QPoint at = target->mapTo(stage, QPoint(target->width() - 24, -2));
        auto* b = place(new IconButton("ed_help_icon", {}, QString("help: ") + (h.name), panel_),
                        h.name, at.x(), std::max(0, at.y()), 26, 26);
        icons_.push_back(b);
        // The panel stands at (0, 0) of the stage, so stage coordinates serve as panel
        // coordinates, both for the icon and for the mask.
        reachable += b->geometry();
    }
    close_ = place(new IconButton("ed_close", "HELP OFF", "leave help", panel_), "close_btn", 610,
                   2, 60, 58);
    // Without this the mask would cut the button off, since nothing outside the mask is drawn or
    // takes clicks.
    reachable += close_->geometry();
    // Clicks between the icons reach the controls under the panel.
    panel_->setMask(reachable);
}

void HelpMode::show() {
    panel_->raise();
    panel_->show();
    for (std::size_t i = 0; i < kept_.size(); ++i) {
        // isHidden tells whether the control itself was hidden, whatever its parents are. With
        // only the sort panel hidden, move_up_btn still counts as shown; isVisible would say
        // false, and hide() would then hide the button itself, leaving it missing when the sort
        // panel next opens.
        visible_[i] = !kept_[i]->isHidden();
        kept_[i]->show();
    }
}

void HelpMode::hide() {
    panel_->hide();
    // Before the first show() the flags are all false, so this would hide the ten controls.
    for (std::size_t i = 0; i < kept_.size(); ++i) kept_[i]->setVisible(visible_[i]);
}

}  // namespace vimbrel::editor
