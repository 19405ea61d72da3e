// The MORE menu: a panel of seven rows that stands off the stage until it is shown. Before a
// profile exists it is not to be seen at all, yet it still opens and closes (the Menu key
// toggles it), so whether it is open and whether it may be seen are kept apart.
#pragma once

class QWidget;

namespace vimbrel::editor {

class IconButton;
class Panel;

class MoreMenu {
  public:
    // Builds the panel on `offstage`; it moves onto `stage` while open.
    MoreMenu(QWidget* stage, QWidget* offstage);

    bool open() const { return open_; }
    // Puts the panel on the stage, above everything, or takes it off.
    void show();
    void hide();
    // Whether the panel may be seen while it is open.
    void set_seen(bool seen);

    Panel* panel() const { return panel_; }  // "menu_panel_mc"
    IconButton *help_btn = nullptr, *about_btn = nullptr, *website_btn = nullptr,
               *report_btn = nullptr, *download_btn = nullptr, *video_btn = nullptr,
               *close_btn = nullptr;

  private:
    QWidget* stage_;
    QWidget* offstage_;
    Panel* panel_;
    bool open_ = false;
    bool seen_ = true;
};

}  // namespace vimbrel::editor
