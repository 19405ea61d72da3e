// Help mode: a panel of help icons, one beside each main-screen button, over the main screen.
// While it is on, the ten navigation and sort controls are shown so that their help can be read;
// turning it off gives them back the visibility they had.
#pragma once

#include <array>
#include <utility>
#include <vector>

class QWidget;

namespace vimbrel::editor {

class IconButton;
class Panel;
struct MainScreen;

class HelpMode {
  public:
    // Each help icon's name and text, in the order of the panel.
    static const std::vector<std::pair<const char*, const char*>>& texts();

    // Builds the panel "help_panel_mc" on `stage`, beside the buttons of `screen`.
    HelpMode(QWidget* stage, const MainScreen& screen);

    // Puts the panel above the main screen and shows the ten controls, keeping their visibility.
    void show();
    // Takes the panel away and gives the ten controls their visibility back.
    void hide();

    Panel* help_panel_mc() const { return panel_; }
    IconButton* close_btn() const { return close_; }
    // The help icons, in the order of texts().
    const std::vector<IconButton*>& icons() const { return icons_; }

  private:
    Panel* panel_ = nullptr;
    IconButton* close_ = nullptr;
    std::vector<IconButton*> icons_;
    std::array<QWidget*, 10> kept_{};
    std::array<bool, 10> visible_{};
};

}  // namespace vimbrel::editor
