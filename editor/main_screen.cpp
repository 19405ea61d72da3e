// The main screen: the thumb holder, the icon layer `all_icons_mc` with the page icons, the
// navigation and file buttons and the name field; the MORE menu, the tile panel, the progress
// panels and the preview screen; and the main screen's initial state (InitDisplayVars).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "editor/controls.h"
#include "editor/editor_main.h"
#include "editor/message_box.h"
#include "editor/slide/current_slide.h"
#include "editor/slide_list.h"
#include "editor/video_export.h"

namespace vimbrel::editor {

namespace {

IconButton* icon(QWidget* parent, const char* name, const char* art, const QString& caption,
                 const QString& accessible, int x, int y, int w = 56, int h = 56) {
    return place(new IconButton(art, caption, accessible, parent), name, x, y, w, h);
}

}  // namespace

void EditorMain::build_main_screen() {
    QWidget* s = stage_widget_;
    auto* thumb = place(new Panel(s, QColor(10, 14, 20, 255), 4), "thumb_holder_mc", 200, 92,
                        THUMB_HOLDER_WIDTH, THUMB_HOLDER_HEIGHT);
    thumb->setAccessibleName("slide picture");
    // What to do on an empty slide; hidden while the slide shows media.
    auto* hint = place(new QLabel(QStringLiteral("Drop photos here or press BROWSE"), thumb),
                       "empty_hint", 0, 0, THUMB_HOLDER_WIDTH, THUMB_HOLDER_HEIGHT);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet("color: #8A9AA8; font-family: Arial; font-size: 18px;");
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    scale_msg_ =
        place(new HintClip(HintClip::ScaleHint, clock_, "Pinch to zoom, swipe to align", thumb),
              "scale_msg", 100, 90, 200, 60);
    video_msg_ = place(new HintClip(HintClip::VideoHint, clock_, "Video slide", thumb), "video_msg",
                       100, 90, 200, 60);

    auto* icons = place(new QWidget(s), "all_icons_mc", 0, 0, 800, 480);
    icons->setAccessibleName("main screen");
    // The page icons, down the left edge beside the pages they open.
    struct PageIcon {
        const char* name;
        const char* art;
        const char* caption;
        const char* accessible;
    };
    const PageIcon effect_icons[] = {
        {"entry_btn", "ed_entry", "ENTRY", "entry effect"},
        {"exit_btn", "ed_exit", "EXIT", "exit effect"},
        {"slide_btn", "ed_slide", "SLIDE", "slide effect"},
        {"music_btn", "ed_music", "MUSIC", "music"},
        {"caption_btn", "ed_caption", "CAPTION", "caption"},
        {"theme_btn", "ed_theme", "THEME", "theme"},
    };
    int y = 62;
    for (const PageIcon& p : effect_icons) {
        icon(icons, p.name, p.art, p.caption, p.accessible, 0, y, 44, 58);
        y += 62;
    }
    auto* filename_mc =
        place(new Panel(icons, QColor(255, 255, 255, 30), 8), "filename_mc", 250, 10, 300, 40);
    auto* filename_txt = place(new QLineEdit(filename_mc), "filename_txt", 6, 4, 288, 32);
    filename_txt->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9_]*")), filename_txt));
    filename_txt->setAccessibleName("slideshow name");
    filename_txt->setAlignment(Qt::AlignCenter);
    filename_txt->setFrame(false);
    filename_txt->setStyleSheet("background: transparent; color: white;");

    icon(icons, "more_btn", "ed_more", "MORE", "more", 680, 2);
    icon(icons, "close_btn", "ed_close", "EXIT", "exit", 740, 2);
    icon(icons, "preview_btn", "ed_preview", "PREVIEW", "preview", 740, 80);
    icon(icons, "save_btn", "ed_save", "SAVE", "save", 740, 142);
    icon(icons, "open_btn", "ed_open", "OPEN", "open slideshow", 740, 204);
    icon(icons, "export_btn", "ed_export", "EXPORT", "export", 740, 266);
    icon(icons, "share_btn", "ed_share", "SHARE", "share", 740, 328);

    icon(icons, "browse_btn", "ed_browse", "BROWSE", "browse image", 212, 404, 60, 60);
    icon(icons, "swap_btn", "ed_swap", "SWAP", "swap image", 276, 404, 60, 60);
    icon(icons, "prev_btn", "ed_prev", "PREV", "previous slide", 346, 404, 60, 60);
    icon(icons, "ok_btn", "ed_ok", "OK", "store slide and go on", 410, 404, 60, 60);
    icon(icons, "next_btn", "ed_next", "NEXT", "next slide", 474, 404, 60, 60);
    icon(icons, "sort_btn", "ed_sort", "SORT", "sort and delete", 560, 404, 60, 60);
    auto* slide_no = place(new QLabel("SLIDE 1* OF 1*", icons), "slide_no", 250, 344, 300, 28);
    slide_no->setAlignment(Qt::AlignCenter);
    slide_no->setStyleSheet("color: white; font-family: Arial; font-size: 16px;");
    auto* sort_panel = place(new Panel(icons), "sort_panel_mc", 560, 216, 60, 184);
    sort_panel->setAccessibleName("sort panel");
    icon(sort_panel, "move_up_btn", "ed_move_up", "UP", "move slide up", 2, 2);
    icon(sort_panel, "move_down_btn", "ed_move_down", "DOWN", "move slide down", 2, 62);
    icon(sort_panel, "delete_btn", "ed_delete", "DELETE", "delete slide", 2, 122);

    auto* ad = place(new Panel(icons, QColor(255, 255, 255, 220), 4), "house_ad", 60, 424, 140, 48);
    ad->setAccessibleName("advertisement");
    icon(icons, "close_ad_btn", "ed_close", "", "close advertisement", 184, 418, 24, 24);

    // The caption layer and the playback holders the preview uses.
    place(new QWidget(s), "caption_cp", 0, 0, 800, 480)->hide();
    place(new QWidget(s), "holder_mc10", 0, 0, 800, 480)->hide();
    place(new QWidget(s), "holder_mc11", 0, 0, 800, 480)->hide();
}

void EditorMain::build_menu_and_panels() {
    QWidget* s = stage_widget_;
    // The MORE menu starts off the stage; show_menu puts it on.
    auto* menu = place(new Panel(offstage_), "menu_panel_mc", 560, 64, 236, 374);
    menu->setAccessibleName("more menu");
    menu_panel_mc = menu;
    const struct {
        const char* name;
        const char* art;
        const char* caption;
    } rows[] = {{"help_btn", "ed_help", "Help"},
                {"about_btn", "ed_about", "About"},
                {"website_btn", "ed_website", "Website"},
                {"report_btn", "ed_report", "Report a problem"},
                {"download_btn", "ed_download", "Downloads"},
                {"video_btn", "ed_video", "Export video"},
                {"close_btn", "ed_close", "Exit"}};
    int y = 8;
    for (const auto& r : rows) {
        icon(menu, r.name, r.art, r.caption, r.caption, 8, y, 220, 46);
        y += 52;
    }

    auto* tiles = place(new Panel(s, QColor(18, 24, 32, 250), 0), "tile_panel_mc", 0, 0, 800, 480);
    tiles->setAccessibleName("slideshow library");
    icon(tiles, "prev_btn", "ed_prev", "PREV", "previous tiles", 10, 404);
    icon(tiles, "next_btn", "ed_next", "NEXT", "next tiles", 734, 404);
    icon(tiles, "new_file_btn", "ed_new_file", "NEW", "new slideshow", 300, 404);
    icon(tiles, "delete_file_btn", "ed_delete", "DELETE", "delete slideshow", 444, 404);
    auto* delete_mode =
        place(new Panel(tiles, QColor(176, 36, 36, 230)), "delete_mode_mc", 250, 8, 300, 52);
    icon(delete_mode, "cancel_delete_btn", "ed_close", "", "cancel delete mode", 250, 4, 44, 44);
    icon(tiles, "close_btn", "ed_close", "CLOSE", "close library", 734, 8);

    for (const char* name : {"uploader_mc", "downloader_mc"}) {
        auto* p = place(new Panel(s), name, 200, 180, 400, 120);
        p->setAccessibleName(QString(name) == "uploader_mc" ? "upload progress"
                                                            : "download progress");
        icon(p, "close_btn", "ed_close", "", "cancel", 352, 8, 40, 40);
    }
    auto* preview = place(new Panel(s, QColor(0, 0, 0, 255), 0), "preview_tv_mc", 0, 0, 800, 480);
    preview->setAccessibleName("preview");
    icon(s, "close_preview_btn", "ed_close", "", "close preview", 750, 4, 44, 44);
    video_export_ = new VideoExport(*this);
}

void EditorMain::InitDisplayVars() {
    guard("InitDisplayVars", [this] {
        // The window host keeps the screen awake while the editor runs (desktops do not dim a
        // window in use); nothing to switch here.
        for (const char* name : {"tile_panel_mc",
                                 "music_pg_mc.music_check",
                                 "all_icons_mc.swap_btn",
                                 "all_icons_mc.sort_panel_mc",
                                 "sort_panel_mc.delete_btn",
                                 "caption_pg_mc.caption_color",
                                 "caption_cp",
                                 "preview_tv_mc",
                                 "close_preview_btn",
                                 "holder_mc10",
                                 "holder_mc11",
                                 "entry_pg_mc.dir_options",
                                 "exit_pg_mc.dir_options",
                                 "slide_pg_mc.dir_options",
                                 "all_icons_mc.next_btn",
                                 "all_icons_mc.prev_btn",
                                 "sort_panel_mc.move_up_btn",
                                 "sort_panel_mc.move_down_btn",
                                 "uploader_mc",
                                 "downloader_mc",
                                 "all_icons_mc.house_ad",
                                 "all_icons_mc.close_ad_btn",
                                 "all_icons_mc"})
            if (QWidget* w = control(name)) w->hide();
        set_menu_panel_visible(false);
        is_menu_visible = false;
        if (auto* line = ctl<QLabel>("music_pg_mc.music_text")) line->setText(NO_MUSIC);
        if (QWidget* w = control("slide_pg_mc.slide_time_cp")) w->show();
        if (QWidget* w = control("slide_pg_mc.display_time_label")) w->hide();

        if (!slide_list_->exists()) {
            slide_list_->ensure();
            install_sample();
        }
        if (auto* name = ctl<QLineEdit>("filename_mc.filename_txt"))
            name->setText(GetNewFileName());
        wire("all_icons_mc.close_ad_btn", "on_close_ad_btn", &EditorMain::on_close_ad_btn);
    });
}

void EditorMain::WireControls() {
    guard("WireControls", [this] {
        const struct {
            const char* control;
            const char* name;
            void (EditorMain::*handler)();
        } table[] = {
            {"all_icons_mc.ok_btn", "OnOKPressed", &EditorMain::OnOKPressed},
            {"all_icons_mc.next_btn", "NextSlide", &EditorMain::NextSlide},
            {"all_icons_mc.prev_btn", "PrevSlide", &EditorMain::PrevSlide},
            {"all_icons_mc.preview_btn", "preview_slideshow", &EditorMain::preview_slideshow},
            {"all_icons_mc.save_btn", "save_slideshow", &EditorMain::save_slideshow},
            {"all_icons_mc.open_btn", "open_slideshow", &EditorMain::open_slideshow},
            {"all_icons_mc.export_btn", "export_package", &EditorMain::export_package},
            {"all_icons_mc.sort_btn", "sort_handler", &EditorMain::sort_handler},
            {"sort_panel_mc.move_up_btn", "move_up_handler", &EditorMain::move_up_handler},
            {"sort_panel_mc.move_down_btn", "move_down_handler", &EditorMain::move_down_handler},
            {"sort_panel_mc.delete_btn", "delete_slide_handler", &EditorMain::delete_slide_handler},
            {"all_icons_mc.close_btn", "ConfirmCloseApp", &EditorMain::ConfirmCloseApp},
            {"all_icons_mc.more_btn", "MoreHandler", &EditorMain::MoreHandler},
            {"music_pg_mc.music_browse", "musicBox", &EditorMain::musicBox},
            {"music_pg_mc.music_select", "BrowseMusicLib", &EditorMain::BrowseMusicLib},
            {"tile_panel_mc.prev_btn", "prev_tiles", &EditorMain::prev_tiles},
            {"tile_panel_mc.next_btn", "next_tiles", &EditorMain::next_tiles},
            {"tile_panel_mc.new_file_btn", "OpenNewFile", &EditorMain::OpenNewFile},
            {"tile_panel_mc.delete_file_btn", "StartDeleteFile", &EditorMain::StartDeleteFile},
            {"delete_mode_mc.cancel_delete_btn", "CancelDeleteMode", &EditorMain::CancelDeleteMode},
            {"tile_panel_mc.close_btn", "CloseTiles", &EditorMain::CloseTiles},
            {"uploader_mc.close_btn", "CancelUpload", &EditorMain::CancelUpload},
            {"downloader_mc.close_btn", "CancelDownload", &EditorMain::CancelDownload},
            {"media_pg_mc.done", "CancelExtraPage", &EditorMain::CancelExtraPage},
            {"media_pg_mc.browse_image_btn", "ImageBrowseBox", &EditorMain::ImageBrowseBox},
            {"media_pg_mc.browse_video_btn", "VideoBrowseBox", &EditorMain::VideoBrowseBox},
            {"media_pg_mc.camera_btn", "CaptureImage", &EditorMain::CaptureImage},
        };
        for (const auto& row : table) wire(row.control, row.name, row.handler);
        current_slide().wire_controls();
        apply_caption_pattern(current_slide().caption_pattern());
    });
}

void EditorMain::initWelcome() {
    guard("initWelcome", [this] {
        control("all_icons_mc")->show();
        if (reg_mc->parentWidget() != stage_widget_) stage_widget_->setFocus();
    });
}

}  // namespace vimbrel::editor
