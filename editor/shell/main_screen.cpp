/*
 * Creates the widgets of the main screen and stores pointers to them in the struct. Qt stacks a
 * later sibling above an earlier one and gives Tab the order of creation, so the order of the
 * statements is part of the layout: picture holder, icon layer, preview layers, then, from a
 * second call, the panels above. The pointers that second call fills stay null until it runs. The
 * widgets belong to their Qt parents, and the struct deletes nothing.
 */
#include "editor/shell/main_screen.h"

#include <QLabel>

#include "editor/controls.h"
#include "editor/message_box.h"

namespace vimbrel::editor {

MainScreen::MainScreen(QWidget* s, QSize holder, tavik::Clock& clock,
                       const std::function<void(QWidget* icons)>& build_name_field) {
    thumb_holder_mc = place(new Panel(s, QColor(10, 14, 20, 255), 4), "thumb_holder_mc", 200, 92,
                            holder.width(), holder.height());
    thumb_holder_mc->setAccessibleName("slide picture");
    // What to do on an empty slide; hidden while the slide shows media.
    empty_hint =
        place(new QLabel(QStringLiteral("Drop photos here or press BROWSE"), thumb_holder_mc),
              "empty_hint", 0, 0, holder.width(), holder.height());
    empty_hint->setAlignment(Qt::AlignCenter);
    empty_hint->setStyleSheet("color: #8A9AA8; font-family: Arial; font-size: 18px;");
    // The label covers the whole holder; with this set, mouse events over it go to what lies
    // underneath.
    empty_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    scale_msg = place(
        new HintClip(HintClip::ScaleHint, clock, "Pinch to zoom, swipe to align", thumb_holder_mc),
        "scale_msg", 100, 90, 200, 60);
    video_msg = place(new HintClip(HintClip::VideoHint, clock, "Video slide", thumb_holder_mc),
                      "video_msg", 100, 90, 200, 60);

    QWidget* icons = all_icons_mc = place(new QWidget(s), "all_icons_mc", 0, 0, 800, 480);
    icons->setAccessibleName("main screen");
    // The page icons, down the left edge beside the pages they open.
    const struct {
        IconButton** button;
        const char* name;
        const char* art;
        const char* caption;
        const char* accessible;
    } effect_icons[] = {
        {&entry_btn, "entry_btn", "ed_entry", "ENTRY", "entry effect"},
        {&exit_btn, "exit_btn", "ed_exit", "EXIT", "exit effect"},
        {&slide_btn, "slide_btn", "ed_slide", "SLIDE", "slide effect"},
        {&music_btn, "music_btn", "ed_music", "MUSIC", "music"},
        {&caption_btn, "caption_btn", "ed_caption", "CAPTION", "caption"},
        {&theme_btn, "theme_btn", "ed_theme", "THEME", "theme"},
    };
    int y = 62;
    for (const auto& p : effect_icons) {
        *p.button = place_icon(icons, p.name, p.art, p.caption, p.accessible, 0, y, 44, 58);
        // An icon of 58 and a gap of 4: entry_btn stands at 62 and theme_btn, the sixth, at 62 + 5
        // * 62 = 372.
        y += 62;
    }
    // Called here for the Tab order, after the six page icons and before more_btn. The buttons
    // made below are still null while it runs, so the callback must not reach for them.
    build_name_field(icons);

    more_btn = place_icon(icons, "more_btn", "ed_more", "MORE", "more", 680, 2);
    close_btn = place_icon(icons, "close_btn", "ed_close", "EXIT", "exit", 740, 2);
    preview_btn = place_icon(icons, "preview_btn", "ed_preview", "PREVIEW", "preview", 740, 80);
    save_btn = place_icon(icons, "save_btn", "ed_save", "SAVE", "save", 740, 142);
    open_btn = place_icon(icons, "open_btn", "ed_open", "OPEN", "open slideshow", 740, 204);
    export_btn = place_icon(icons, "export_btn", "ed_export", "EXPORT", "export", 740, 266);
    share_btn = place_icon(icons, "share_btn", "ed_share", "SHARE", "share", 740, 328);

    browse_btn =
        place_icon(icons, "browse_btn", "ed_browse", "BROWSE", "browse image", 212, 404, 60, 60);
    swap_btn = place_icon(icons, "swap_btn", "ed_swap", "SWAP", "swap image", 276, 404, 60, 60);
    prev_btn = place_icon(icons, "prev_btn", "ed_prev", "PREV", "previous slide", 346, 404, 60, 60);
    ok_btn = place_icon(icons, "ok_btn", "ed_ok", "OK", "store slide and go on", 410, 404, 60, 60);
    next_btn = place_icon(icons, "next_btn", "ed_next", "NEXT", "next slide", 474, 404, 60, 60);
    sort_btn =
        place_icon(icons, "sort_btn", "ed_sort", "SORT", "sort and delete", 560, 404, 60, 60);
    slide_no = place(new QLabel("SLIDE 1* OF 1*", icons), "slide_no", 250, 344, 300, 28);
    slide_no->setAlignment(Qt::AlignCenter);
    slide_no->setStyleSheet("color: white; font-family: Arial; font-size: 16px;");
    // The panel stands right above sort_btn: its lower edge is at 216 + 184 = 400, the button's
    // top at 404. The three buttons below are its children, so hiding it hides them too.
    sort_panel_mc = place(new Panel(icons), "sort_panel_mc", 560, 216, 60, 184);
    sort_panel_mc->setAccessibleName("sort panel");
    move_up_btn =
        place_icon(sort_panel_mc, "move_up_btn", "ed_move_up", "UP", "move slide up", 2, 2);
    move_down_btn = place_icon(sort_panel_mc, "move_down_btn", "ed_move_down", "DOWN",
                               "move slide down", 2, 62);
    delete_btn =
        place_icon(sort_panel_mc, "delete_btn", "ed_delete", "DELETE", "delete slide", 2, 122);

    house_ad = place(new Panel(icons, QColor(255, 255, 255, 220), 4), "house_ad", 60, 424, 140, 48);
    house_ad->setAccessibleName("advertisement");
    // A child of the icon layer, since the banner would clip it: it ends at 184 + 24 = 208, past
    // the banner's right edge at 60 + 140 = 200. Hiding house_ad alone therefore leaves this
    // button in place.
    close_ad_btn =
        place_icon(icons, "close_ad_btn", "ed_close", "", "close advertisement", 184, 418, 24, 24);

    // The caption layer and the playback holders the preview uses.
    caption_cp = place(new QWidget(s), "caption_cp", 0, 0, 800, 480);
    holder_mc10 = place(new QWidget(s), "holder_mc10", 0, 0, 800, 480);
    holder_mc11 = place(new QWidget(s), "holder_mc11", 0, 0, 800, 480);
    // Each covers the whole stage above the icons, so it must start hidden; a child hidden
    // explicitly also stays so when the stage is shown.
    for (QWidget* w : {caption_cp, holder_mc10, holder_mc11}) w->hide();
}

void MainScreen::build_panels(QWidget* s,
                              const std::function<void(QWidget* stage)>& build_tile_panel) {
    build_tile_panel(s);

    // Centred on the 800 by 480 stage: (800 - 400) / 2 = 200 and (480 - 120) / 2 = 180.
    // downloader_mc takes the same place and, made later, lies on top.
    uploader_mc = place(new Panel(s), "uploader_mc", 200, 180, 400, 120);
    uploader_mc->setAccessibleName("upload progress");
    uploader_close_btn =
        place_icon(uploader_mc, "close_btn", "ed_close", "", "cancel", 352, 8, 40, 40);
    downloader_mc = place(new Panel(s), "downloader_mc", 200, 180, 400, 120);
    downloader_mc->setAccessibleName("download progress");
    downloader_close_btn =
        place_icon(downloader_mc, "close_btn", "ed_close", "", "cancel", 352, 8, 40, 40);

    preview_tv_mc = place(new Panel(s, QColor(0, 0, 0, 255), 0), "preview_tv_mc", 0, 0, 800, 480);
    preview_tv_mc->setAccessibleName("preview");
    // Made on the stage after preview_tv_mc, so it lies above the preview but is no part of it:
    // raising or hiding the preview alone does not take the button along.
    close_preview_btn =
        place_icon(s, "close_preview_btn", "ed_close", "", "close preview", 750, 4, 44, 44);
}

}  // namespace vimbrel::editor
