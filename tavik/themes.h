// The drifting theme objects of a show, in two slots (slide n uses slot n mod 2). XMLPlayer owns
// one and calls it:
//   add_theme(n)    entry step of slide n (its theme_style names the theme; "None" or empty: none);
//   hide_theme(n)   end of slide n's exit, only when slide n has a theme: let it fade out;
//   hide_all()      close: hide both slots at once, without fading.
// Theme objects go on the stage above everything added before them.
//
// A slot whose instance is still running when a later slide takes the slot (an exit long enough
// to outlast the next slide) keeps that instance alive until it is hidden, so hide_theme(n)
// always reaches slide n's own objects rather than those of the slide that reused the slot.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "document/document.h"
#include "tavik/player_helper.h"
#include "tavik/random_source.h"
#include "tavik/snow_flakes.h"

namespace tavik {

class Stage;

class Themes {
  public:
    Themes(Stage& stage, PlayerHelper& helper, const vimbrel::Document& doc,
           std::uint32_t seed = RandomSource::DEFAULT_SEED)
        : stage_(stage), helper_(helper), doc_(doc), seed_(seed) {}

    void add_theme(int n);
    void hide_theme(int n);
    // Hides every instance; at once unless `instant` is false.
    void hide_all(bool instant = true);

    // The instance in slot (0 or 1); null when the slot is empty.
    SnowFlakes* flakes(int slot) const {
        return slots_[static_cast<std::size_t>(slot)].flakes.get();
    }

  private:
    struct Entry {
        int slide = -1;
        std::shared_ptr<SnowFlakes> flakes;
    };
    void drop_finished();

    Stage& stage_;
    PlayerHelper& helper_;
    const vimbrel::Document& doc_;
    std::uint32_t seed_;
    std::array<Entry, 2> slots_;
    std::vector<Entry> retired_;  // displaced from a slot before being hidden
};

}  // namespace tavik
