// The caption pattern table of PlayerHelper. Kept apart from the log so that the scene core
// does not depend on the text-animation facility.
#include <array>

#include "tavik/player_helper.h"
#include "tavik/text_anim.h"

namespace tavik {

namespace {

constexpr std::array<const char*, 18> PATTERNS = {
    "BlueGold",   "RedHearts", "DryLeaves", "BarCode",      "Gold",    "BlueChecks",
    "RedHex",     "Chess",     "Bubbles",   "MixHearts",    "GoGreen", "ColorWaves",
    "PaintDrops", "RainFall",  "Animals",   "WooddenFloor", "Rainbow", "PinkHearts",
};

}  // namespace

const char* caption_pattern_name(int index) {
    if (index < 0 || index >= static_cast<int>(PATTERNS.size())) return nullptr;
    return PATTERNS[static_cast<std::size_t>(index)];
}

void PlayerHelper::SetPattern(TextAnim& anim, int index) {
    const char* name = caption_pattern_name(index);
    anim.set_pattern(name ? name : "");
}

void PlayerHelper::ResetPattern(TextAnim& anim) {
    anim.clear_pattern();
}

}  // namespace tavik
