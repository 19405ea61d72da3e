// The main screen's initial state (InitDisplayVars), the wiring of its controls and of the
// pages' (WireControls), and the welcome. The controls themselves are made by MainScreen
// (shell/main_screen.h) and MoreMenu (shell/more_menu.h).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "editor/controls.h"
#include "editor/editor_main.h"
#include "editor/files/files_side.h"
#include "editor/intake/media_intake.h"
#include "editor/message_box.h"
#include "editor/shell/main_screen.h"
#include "editor/shell/more_menu.h"
#include "editor/slide/current_slide.h"
#include "editor/slide_list.h"

namespace vimbrel::editor {

// Sets the starting state that later calls build on: everything that depends on a slide or a page
// is hidden first, then the slideshow list is prepared, then the new slideshow gets its name.
void EditorMain::InitDisplayVars() {
    guard("InitDisplayVars", [this] {
        // The window host keeps the screen awake while the editor runs (desktops do not dim a
        // window in use); nothing to switch here.
        const MainScreen& s = *screen_;
        // These start hidden and come back when something calls for them; swap_btn and delete_btn,
        // for example, are shown by the media_shown hook once the thumb holder has a picture.
        for (QWidget* w : std::initializer_list<QWidget*>{
                 files_->tile_panel(), s.swap_btn, s.sort_panel_mc, s.delete_btn, s.caption_cp,
                 s.preview_tv_mc, s.close_preview_btn, s.holder_mc10, s.holder_mc11, s.next_btn,
                 s.prev_btn, s.move_up_btn, s.move_down_btn, s.uploader_mc, s.downloader_mc,
                 s.house_ad, s.close_ad_btn})
            w->hide();
        current_slide().init_display();
        // The icons stay away until initWelcome shows them, so initWelcome has to run after this
        // method.
        s.all_icons_mc->hide();
        set_menu_panel_visible(false);
        menu_->hide();

        // exists() is asked before ensure(), so the sample is installed only where there was no
        // list yet. A start that finds a list skips both calls.
        if (!slide_list().exists()) {
            slide_list().ensure();
            install_sample();
        }
        // Comes after the list step, so the name is asked for when the list, and on a first run
        // the sample, has been dealt with.
        set_slideshow_name(GetNewFileName());
        // This button is wired here and therefore has no row in the table of WireControls.
        wire(s.close_ad_btn, "on_close_ad_btn", &EditorMain::on_close_ad_btn);
    });
}

// Connects buttons to handlers from a table, so a new control needs one more row. The rows ask the
// files side, the current slide and the media intake for their buttons, so those parts must have
// been built before this runs.
void EditorMain::WireControls() {
    guard("WireControls", [this] {
        const MainScreen& s = *screen_;
        const FilesSide::TileButtons tiles = files_->tile_buttons();
        using Handler = void (EditorMain::*)();
        // Each name repeats the handler's own name as text. The compiler does not compare the two,
        // so a renamed method needs its string changed by hand.
        const struct {
            QAbstractButton* button;
            const char* name;
            Handler handler;
        } own[] = {
            {s.ok_btn, "OnOKPressed", &EditorMain::OnOKPressed},
            {s.next_btn, "NextSlide", &EditorMain::NextSlide},
            {s.prev_btn, "PrevSlide", &EditorMain::PrevSlide},
            {s.preview_btn, "preview_slideshow", &EditorMain::preview_slideshow},
            {s.save_btn, "save_slideshow", &EditorMain::save_slideshow},
            {s.open_btn, "open_slideshow", &EditorMain::open_slideshow},
            {s.export_btn, "export_package", &EditorMain::export_package},
            {s.sort_btn, "sort_handler", &EditorMain::sort_handler},
            {s.move_up_btn, "move_up_handler", &EditorMain::move_up_handler},
            {s.move_down_btn, "move_down_handler", &EditorMain::move_down_handler},
            {s.delete_btn, "delete_slide_handler", &EditorMain::delete_slide_handler},
            {s.close_btn, "ConfirmCloseApp", &EditorMain::ConfirmCloseApp},
            {s.more_btn, "MoreHandler", &EditorMain::MoreHandler},
            {current_slide().music_browse(), "musicBox", &EditorMain::musicBox},
            {current_slide().music_select(), "BrowseMusicLib", &EditorMain::BrowseMusicLib},
            {tiles.prev, "prev_tiles", &EditorMain::prev_tiles},
            {tiles.next, "next_tiles", &EditorMain::next_tiles},
            {tiles.new_file, "OpenNewFile", &EditorMain::OpenNewFile},
            {tiles.delete_file, "StartDeleteFile", &EditorMain::StartDeleteFile},
            {tiles.cancel_delete, "CancelDeleteMode", &EditorMain::CancelDeleteMode},
            {tiles.close, "CloseTiles", &EditorMain::CloseTiles},
            {s.uploader_close_btn, "CancelUpload", &EditorMain::CancelUpload},
            {s.downloader_close_btn, "CancelDownload", &EditorMain::CancelDownload},
            {media_intake().browse_image_btn(), "ImageBrowseBox", &EditorMain::ImageBrowseBox},
            {media_intake().browse_video_btn(), "VideoBrowseBox", &EditorMain::VideoBrowseBox},
            {media_intake().camera_btn(), "CaptureImage", &EditorMain::CaptureImage},
        };
        for (const auto& row : own) wire(row.button, row.name, row.handler);
        // The media page's DONE also closes it as an extra page, after OnDonePg.
        wire(page_done_[MEDIA_PG], "CancelExtraPage", &EditorMain::CancelExtraPage);
        current_slide().wire_controls();
        // The pattern in force at start-up is applied once directly, after the slide's own
        // controls have been wired.
        apply_caption_pattern(current_slide().caption_pattern());
    });
}

void EditorMain::initWelcome() {
    guard("initWelcome", [this] {
        screen_->all_icons_mc->show();
        // With the profile panel up the focus is left alone, so the stage does not draw keystrokes
        // away from it.
        if (!profile_->panel_shown()) stage_widget_->setFocus();
    });
}

}  // namespace vimbrel::editor
