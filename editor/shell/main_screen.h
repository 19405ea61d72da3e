// The main screen's controls, made once: the thumb holder's frame with its two hints, the icon
// layer `all_icons_mc` (the page icons, the file and navigation buttons, the
// slide number, the sort panel, the house banner), the preview's layers, and, made after the
// pages so that they stand above them, the progress panels and the preview
// screen. Every control keeps its instance name as its objectName (the actions script and
// screen readers find it by that); the editor's parts reach it through these typed pointers.
#pragma once

#include <QSize>
#include <array>
#include <functional>

class QLabel;
class QWidget;

namespace tavik {
class Clock;
}

namespace vimbrel::editor {

class HintClip;
class IconButton;
class Panel;

struct MainScreen {
    // Builds the thumb holder (of the size `holder`) and the icon layer on `stage`; the files
    // side's name field is made on the icon layer by `build_name_field`, in its place in the
    // order of Tab.
    MainScreen(QWidget* stage, QSize holder, tavik::Clock& clock,
               const std::function<void(QWidget* icons)>& build_name_field);
    // Builds the panels that stand above the pages; the files side's tile panel is made by
    // `build_tile_panel` first.
    void build_panels(QWidget* stage, const std::function<void(QWidget* stage)>& build_tile_panel);

    // The thumb holder "thumb_holder_mc" and what stands in it.
    Panel* thumb_holder_mc = nullptr;
    QLabel* empty_hint = nullptr;  // what to do on an empty slide
    HintClip* scale_msg = nullptr;
    HintClip* video_msg = nullptr;

    // The icon layer "all_icons_mc".
    QWidget* all_icons_mc = nullptr;
    // The effect pages' icons, in the order of the page table (ENTRY_PG ... THEME_PG).
    IconButton *entry_btn = nullptr, *exit_btn = nullptr, *slide_btn = nullptr,
               *music_btn = nullptr, *caption_btn = nullptr, *theme_btn = nullptr;
    IconButton *more_btn = nullptr, *close_btn = nullptr, *preview_btn = nullptr,
               *save_btn = nullptr, *open_btn = nullptr, *export_btn = nullptr,
               *share_btn = nullptr;
    IconButton *browse_btn = nullptr, *swap_btn = nullptr, *prev_btn = nullptr, *ok_btn = nullptr,
               *next_btn = nullptr, *sort_btn = nullptr;
    QLabel* slide_no = nullptr;
    // "all_icons_mc.sort_panel_mc".
    Panel* sort_panel_mc = nullptr;
    IconButton *move_up_btn = nullptr, *move_down_btn = nullptr, *delete_btn = nullptr;
    // The house banner "all_icons_mc.house_ad" and its close button.
    Panel* house_ad = nullptr;
    IconButton* close_ad_btn = nullptr;

    // The preview's caption layer and playback holders.
    QWidget *caption_cp = nullptr, *holder_mc10 = nullptr, *holder_mc11 = nullptr;

    // The progress panels "uploader_mc" and "downloader_mc", each with its cancel button.
    Panel *uploader_mc = nullptr, *downloader_mc = nullptr;
    IconButton *uploader_close_btn = nullptr, *downloader_close_btn = nullptr;
    // The preview screen and its close button.
    Panel* preview_tv_mc = nullptr;
    IconButton* close_preview_btn = nullptr;

    // The effect pages' icons as a table indexed by page.
    std::array<IconButton*, 6> effect_icons() const {
        return {entry_btn, exit_btn, slide_btn, music_btn, caption_btn, theme_btn};
    }
};

}  // namespace vimbrel::editor
