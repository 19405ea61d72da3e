// The caption of the slide being shown. XMLPlayer owns one and calls it from the timeline:
//   ShowCaption(n)  at t_cap of slide n;   HideCaption()  at t_out and twice at close.
//
// Layout: the clip `caption_object` holds the field `caption_text` at x = 20, 760 wide, so the
// text spans x = 20..780 across the stage's middle column; the host lays it out word-wrapped
// with every line centred, and the field is as high as all its lines. The engine sets only the
// text, its size, font and colour, and the clip's vertical position.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/document.h"
#include "tavik/anim/tween.h"
#include "tavik/player_helper.h"
#include "tavik/random_source.h"
#include "tavik/scene/node.h"
#include "tavik/text_anim.h"

namespace tavik {

class Stage;

// The font every caption asks for; the Qt host maps it to the heavy sans it ships with.
inline constexpr const char* CAPTION_FONT = "Arial Black";

class Captions {
  public:
    static constexpr double ROLL_IN_SPACING = 0.05, FALL_IN_SPACING = 0.2, WORDS_SPACING = 0.2;
    static constexpr double ROLL_IN_SECONDS = 1, FALL_IN_SECONDS = 2, WORDS_SECONDS = 1;
    static constexpr double FALL_IN_DROP = 80;
    static constexpr double START_Y = 200, EDGE_MARGIN = 20, STEP = 20;

    Captions(Stage& stage, PlayerHelper& helper, const vimbrel::Document& doc,
             std::uint32_t seed = RandomSource::DEFAULT_SEED)
        : stage_(stage), helper_(helper), doc_(doc), seed_(seed) {}
    ~Captions();
    Captions(const Captions&) = delete;
    Captions& operator=(const Captions&) = delete;

    void ShowCaption(int n);
    void HideCaption();

    // The entry animations and their per-block effects.
    void text_RollIn(TextAnim& anim);
    void text_FallIn(TextAnim& anim);
    void text_3DWords(TextAnim& anim);
    void eff_RollIn(TextAnim::Block& b);
    void eff_FallIn(TextAnim::Block& b, RandomSource& random);
    void eff_3DWords(TextAnim::Block& b);

    // The clip shown last, whether it is on the stage, and its animated text.
    const NodePtr& caption_cp() const { return caption_cp_; }
    bool caption_ischild() const { return caption_ischild_; }
    TextAnim* caption_anim() const { return caption_anim_.get(); }
    const TextContent& captionFormat() const { return caption_format_; }

  private:
    void place(const std::string& position);
    void remove_from_stage();
    void keep_running(std::shared_ptr<Tween> tween);

    Stage& stage_;
    PlayerHelper& helper_;
    const vimbrel::Document& doc_;
    std::uint32_t seed_;
    int shown_ = 0;  // captions shown so far; varies the random order per caption

    NodePtr caption_cp_;
    bool caption_ischild_ = false;
    std::unique_ptr<TextAnim> caption_anim_;
    TextContent caption_format_;
    std::vector<std::shared_ptr<Tween>> block_tweens_;  // killed when the captions go
};

}  // namespace tavik
