// A blink: six ticks of 500 ms on the editor's clock, each running `tick` (which inverts a
// control's visibility, so the control ends as it began). A blink started while one runs runs
// beside it, as the slide number's does after quick moves.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "tavik/anim/clock.h"

namespace vimbrel::editor {

class Blink {
  public:
    static constexpr int PERIOD_MS = 500, TICKS = 6;

    Blink(tavik::Clock& clock, std::function<void()> tick)
        : clock_(clock), tick_(std::move(tick)) {}

    void start() {
        std::erase_if(timers_, [](const auto& t) { return !t->running(); });
        timers_.push_back(
            std::make_unique<tavik::Timer>(clock_, PERIOD_MS, TICKS, [this](int) { tick_(); }));
        timers_.back()->start();
    }

  private:
    tavik::Clock& clock_;
    std::function<void()> tick_;
    std::vector<std::unique_ptr<tavik::Timer>> timers_;
};

}  // namespace vimbrel::editor
