#include "tavik/themes.h"

#include <algorithm>
#include <cmath>

namespace tavik {

void Themes::add_theme(int n) {
    helper_.log("add_theme slide::" + std::to_string(n));
    const vimbrel::SlideSettings item = vimbrel::read_item(doc_.slide(static_cast<std::size_t>(n)));
    const std::string& name = item.theme;
    if (name.empty() || name == "None") return;

    drop_finished();
    Entry& slot = slots_[static_cast<std::size_t>(n % 2)];
    // A fading or still unhidden instance runs on until its objects are gone.
    if (slot.flakes && slot.flakes->active()) retired_.push_back(slot);

    // The colour is read within the 32 bits it is cut from.
    slot.slide = n;
    slot.flakes = std::make_shared<SnowFlakes>(
        stage_, name, item.theme_wspeed, item.theme_vspeed, item.theme_density,
        static_cast<std::uint32_t>(item.theme_color) & 0xFFFFFFu,
        seed_ + static_cast<std::uint32_t>(n));
    slot.flakes->init_flakes();
}

void Themes::hide_theme(int n) {
    Entry& slot = slots_[static_cast<std::size_t>(n % 2)];
    if (slot.flakes && slot.slide == n) {
        slot.flakes->hide_flakes();
    } else {
        for (auto& e : retired_)
            if (e.slide == n) e.flakes->hide_flakes();
    }
    drop_finished();
}

void Themes::hide_all(bool instant) {
    for (auto& s : slots_)
        if (s.flakes) s.flakes->hide_flakes(instant);
    for (auto& e : retired_) e.flakes->hide_flakes(instant);
}

// A displaced instance that has stopped (all its objects hidden) is no longer needed.
void Themes::drop_finished() {
    std::erase_if(retired_, [](const Entry& e) { return !e.flakes->active(); });
}

}  // namespace tavik
