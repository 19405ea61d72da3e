// The pages' movement and their icons' state: a page opened slides in from its parked place, one
// offset per display frame on the editor's clock; parking it puts it back at once. Each page's
// icon is enabled or not (a disabled icon is dimmed but still takes taps, whose handler decides).
#pragma once

#include <QPoint>
#include <QPointer>
#include <array>

#include "tavik/anim/clock.h"

class QAbstractButton;
class QWidget;

namespace vimbrel::editor {

class PageSlider {
  public:
    static constexpr int PAGES = 11;
    // The x offsets from the parked place, one per frame; the last is where an open page stands.
    static constexpr double OFFSETS[] = {0,       18.1354, 54.4063, 90.6771, 126.948,
                                         163.219, 217.625, 253.896, 290.167, 326.438,
                                         362.708, 398.979, 465};

    PageSlider(tavik::Clock& clock, QPoint parked);
    ~PageSlider();
    PageSlider(const PageSlider&) = delete;
    PageSlider& operator=(const PageSlider&) = delete;

    // Starts `page` sliding in from the parked place (a page sliding before stops where it is).
    void slide_in(QWidget* page);
    // Puts `page` at the parked place; its slide-in, if any, ends.
    void park(QWidget* page);
    // Forgets a slide-in under way, leaving the page where it stands.
    void stop();
    QPoint parked() const { return parked_; }

    bool icon_enabled(int page) const { return enabled_.at(std::size_t(page)); }
    const std::array<bool, PAGES>& icons_enabled() const { return enabled_; }
    // Enables or disables the icon of `page`, dimming `icon` (when it can be) to match.
    void set_icon_enabled(int page, bool enabled, QAbstractButton* icon);

  private:
    void step();

    tavik::Clock& clock_;
    QPoint parked_;
    QPointer<QWidget> sliding_;
    int frame_ = 0;
    tavik::Clock::HandlerId ticks_ = 0;
    std::array<bool, PAGES> enabled_{};
};

}  // namespace vimbrel::editor
