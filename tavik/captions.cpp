#include "tavik/captions.h"

#include <algorithm>
#include <cmath>

#include "tavik/anim/tween.h"
#include "tavik/host.h"
#include "tavik/library.h"
#include "tavik/scene/stage.h"

namespace tavik {

// The block tweens of the last caption may still run: they end with the captions, and the clip
// leaves the stage.
Captions::~Captions() {
    for (const auto& t : block_tweens_) t->kill();
    if (caption_ischild_) remove_from_stage();
}

void Captions::keep_running(std::shared_ptr<Tween> tween) {
    std::erase_if(block_tweens_, [](const auto& t) { return t->finished(); });
    if (!tween->finished()) block_tweens_.push_back(std::move(tween));
}

void Captions::ShowCaption(int n) {
    helper_.log("ShowCaption slide::" + std::to_string(n));
    const vimbrel::SlideSettings cap = vimbrel::read_item(doc_.slide(static_cast<std::size_t>(n)));

    // One caption on the stage at a time, even if the last one was never hidden.
    if (caption_ischild_) remove_from_stage();
    caption_anim_.reset();

    caption_cp_ = make_clip("caption_object");
    stage_.root()->add_child(caption_cp_);
    caption_ischild_ = true;
    caption_cp_->y = START_Y;
    caption_cp_->visible = false;

    NodePtr field = caption_cp_->child_by_name("caption_text");
    if (!field) return;
    auto* text = std::get_if<TextContent>(&field->content);
    if (!text) return;

    const long long color = cap.caption_color;
    caption_format_ = TextContent{};
    caption_format_.font = CAPTION_FONT;
    caption_format_.size = static_cast<double>(cap.caption_size);
    caption_format_.rgb = static_cast<std::uint32_t>(color) & 0xFFFFFFu;
    helper_.log("color:" + std::to_string(color));

    text->text = cap.caption_text;
    text->font = caption_format_.font;
    text->size = caption_format_.size;
    text->rgb = caption_format_.rgb;
    text->centre = true;
    // Only the lines that can stand on the stage are laid out, and the field keeps only their
    // text: a caption of a whole book shows its first lines at the cost of those lines.
    TextLayout layout = stage_.host().layout_text(
        text->text, TextStyle{text->font, text->size, false, STAGE_H}, text->box_width, true);
    if (!layout.glyphs.empty()) {
        const GlyphBox& last = layout.glyphs.back();
        text->text.resize(std::min(text->text.size(), last.byte_offset + last.byte_length));
    }
    text->box = layout.box;
    text->ink = layout.ink;

    place(cap.caption_position);

    caption_anim_ = std::make_unique<TextAnim>(stage_.clock(), field, std::move(layout),
                                               seed_ + static_cast<std::uint32_t>(shown_++));
    // Indices past the table name no pattern (the index is kept within an int by its reading).
    if (cap.caption_pattern_checked)
        PlayerHelper::SetPattern(*caption_anim_, cap.caption_pattern);
    else
        PlayerHelper::ResetPattern(*caption_anim_);

    caption_cp_->visible = true;

    const std::string& entry = cap.caption_entry;
    if (entry == "roll-in") {
        helper_.log("text_RollIn");
        text_RollIn(*caption_anim_);
    } else if (entry == "fall-in") {
        helper_.log("text_FallIn");
        text_FallIn(*caption_anim_);
    } else if (entry == "3d-words") {
        helper_.log("text_3DWords");
        text_3DWords(*caption_anim_);
    }
    // Any other entry: the blocks stay visible at rest, the caption shown at once.
}

// Vertical placement by the clip's box on the stage (the text field's box, not the glyphs).
void Captions::place(const std::string& position) {
    const Point above{400, -1}, below{400, STAGE_H + 1};
    auto box = [this] { return caption_cp_->bounds_in_stage(); };
    if (position == "top") {
        caption_cp_->y = EDGE_MARGIN;
        while (box().contains(above)) caption_cp_->y += STEP;
        return;
    }
    const double h = box().h;
    if (position == "bottom")
        caption_cp_->y = STAGE_H - h - EDGE_MARGIN;
    else if (position == "center")
        caption_cp_->y = (STAGE_H - h) / 2;
    else
        return;  // stays at START_Y
    while (box().contains(below)) caption_cp_->y -= STEP;
}

void Captions::HideCaption() {
    helper_.log("HideCaption");
    if (!caption_cp_) return;
    caption_cp_->visible = false;
    if (caption_anim_) caption_anim_->stop();
    if (caption_ischild_) remove_from_stage();
}

void Captions::remove_from_stage() {
    if (Node* parent = caption_cp_->parent()) parent->remove_child(caption_cp_.get());
    stage_.focus_stage();
    caption_ischild_ = false;
}

// ---- entry animations ---------------------------------------------------------------------------

void Captions::text_RollIn(TextAnim& anim) {
    anim.set_order(TextAnim::Order::Random);
    anim.split(TextAnim::Split::Characters);
    anim.set_anchor(TextAnim::HAnchor::Left, TextAnim::VAnchor::Centre);
    anim.hide_all();
    anim.set_effect([this](TextAnim::Block& b) { eff_RollIn(b); });
    anim.set_interval(ROLL_IN_SPACING);
    anim.start();
}

// The blocks of "fall-in" turn and drop about their centre on both axes.
void Captions::text_FallIn(TextAnim& anim) {
    anim.set_order(TextAnim::Order::LastToFirst);
    anim.split(TextAnim::Split::Characters);
    anim.set_anchor(TextAnim::HAnchor::Centre, TextAnim::VAnchor::Centre);
    anim.hide_all();
    anim.set_effect([this, &anim](TextAnim::Block& b) { eff_FallIn(b, anim.random()); });
    anim.set_interval(FALL_IN_SPACING);
    anim.start();
}

void Captions::text_3DWords(TextAnim& anim) {
    anim.set_order(TextAnim::Order::LastToFirst);
    anim.split(TextAnim::Split::Words);
    anim.set_anchor(TextAnim::HAnchor::Right, TextAnim::VAnchor::Centre);
    anim.hide_all();
    anim.set_effect([this](TextAnim::Block& b) { eff_3DWords(b); });
    anim.set_interval(WORDS_SPACING);
    anim.start();
}

void Captions::eff_RollIn(TextAnim::Block& b) {
    b.node->alpha = 0;
    b.node->rotation = -180;
    TweenVars to;
    to.rotation = TweenValue{0};
    to.alpha = TweenValue{1};
    keep_running(Tween::to(stage_.clock(), b.node, ROLL_IN_SECONDS, to, Ease::BackOut));
}

void Captions::eff_FallIn(TextAnim::Block& b, RandomSource& random) {
    b.node->y = b.rest.y - FALL_IN_DROP;
    b.node->rotation = 90 * random.next();
    b.node->alpha = 0;
    TweenVars to;
    to.alpha = TweenValue{1};
    to.rotation = TweenValue{0};
    to.y = TweenValue{b.rest.y};
    keep_running(Tween::to(stage_.clock(), b.node, FALL_IN_SECONDS, to, Ease::BackOut));
}

void Captions::eff_3DWords(TextAnim::Block& b) {
    b.node->scale_x = b.node->scale_y = 3;
    b.node->rotation_y = -90;
    TweenVars to;
    to.rotation_y = TweenValue{0};
    to.scale_x = TweenValue{1};
    to.scale_y = TweenValue{1};
    keep_running(Tween::to(stage_.clock(), b.node, WORDS_SECONDS, to, Ease::QuartOut));
}

}  // namespace tavik
