/*
 * Moves one page at a time through a table of x offsets, one per clock frame, and removes its
 * frame handler when the slide ends or a frame finds no page to move.
 */
#include "editor/shell/page_slider.h"

#include <QWidget>
#include <cmath>
#include <iterator>

#include "editor/controls.h"

namespace vimbrel::editor {

namespace {
constexpr int FRAMES = int(std::size(PageSlider::OFFSETS));
}

PageSlider::PageSlider(tavik::Clock& clock, QPoint parked) : clock_(clock), parked_(parked) {}

PageSlider::~PageSlider() {
    if (ticks_) clock_.remove_frame_handler(ticks_);
}

void PageSlider::slide_in(QWidget* page) {
    page->move(parked_);
    sliding_ = page;
    frame_ = 0;
    if (!ticks_) ticks_ = clock_.add_frame_handler([this] { step(); });
}

void PageSlider::park(QWidget* page) {
    if (sliding_ == page) sliding_ = nullptr;
    page->move(parked_);
}

void PageSlider::stop() {
    sliding_ = nullptr;
    frame_ = 0;
}

void PageSlider::step() {
    if (sliding_ && frame_ + 1 < FRAMES) {
        ++frame_;
        sliding_->move(int(std::lround(parked_.x() + OFFSETS[frame_])), parked_.y());
        // With 13 offsets the twelfth step reaches index 12, parked x + 465, and falls through to
        // end the slide in the same frame.
        if (frame_ + 1 < FRAMES) return;
    }
    sliding_ = nullptr;
    clock_.remove_frame_handler(ticks_);
    ticks_ = 0;
}

void PageSlider::set_icon_enabled(int page, bool enabled, QAbstractButton* icon) {
    enabled_.at(std::size_t(page)) = enabled;
    // The cast gives null for a null icon or another kind of button; then only the flag changes.
    if (auto* b = qobject_cast<IconButton*>(icon)) b->set_dimmed(!enabled);
}

}  // namespace vimbrel::editor
