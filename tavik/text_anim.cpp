/*
 * Animates a text field by hiding it and showing one node per character or word in its place.
 * split() groups the layout's glyphs into blocks, and place_blocks() gives each block its content
 * and rest position from the current anchors. start() then schedules one clock task per block,
 * which shows it and runs the effect on it. Tasks refer to blocks by index, so they are cancelled
 * before the blocks are rebuilt.
 */
#include "tavik/text_anim.h"

#include <algorithm>
#include <numeric>

namespace tavik {

namespace {

bool is_blank(const std::string& s) {
    // A glyph without text counts as blank, so it ends a word and gets no block.
    if (s.empty()) return true;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

Rect shifted(const Rect& r, Point by) {
    return {r.x - by.x, r.y - by.y, r.w, r.h};
}

}  // namespace

TextAnim::TextAnim(Clock& clock, NodePtr field, TextLayout layout, std::uint32_t seed)
    : clock_(clock), field_(std::move(field)), layout_(std::move(layout)), random_(seed) {
    // The style must be copied before split() below, which builds the blocks' content from it.
    if (auto* tc = std::get_if<TextContent>(&field_->content)) style_ = *tc;
    container_ = Node::make(field_->name + "_anim");
    container_->x = field_->x;
    container_->y = field_->y;
    container_->scale_x = field_->scale_x;
    container_->scale_y = field_->scale_y;
    if (Node* parent = field_->parent()) {
        const auto& siblings = parent->children();
        // The container goes directly after the field among its siblings, to keep the field's
        // place in the stacking order. If the field has no parent, the container stays unattached.
        std::size_t at = siblings.size();
        for (std::size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i] == field_) at = i + 1;
        parent->add_child_at(container_, at);
    }
    field_->visible = false;
    split(Split::Characters);
}

TextAnim::~TextAnim() {
    stop();
}

void TextAnim::split(Split how) {
    stop();
    container_->remove_all_children();
    blocks_.clear();
    slots_.clear();

    // Group glyph indices into pieces: one per visible character, or one per run of visible
    // characters on one line (a word).
    std::vector<std::vector<std::size_t>> pieces;
    int line = -1;
    bool in_word = false;
    for (std::size_t i = 0; i < layout_.glyphs.size(); ++i) {
        const GlyphBox& g = layout_.glyphs[i];
        if (is_blank(g.text)) {
            in_word = false;
            continue;
        }
        // For "Hi you" in word mode the glyph groups are {0, 1} and {3, 4, 5}. A word broken
        // across two lines becomes two pieces, even with no blank between them.
        if (how == Split::Characters || !in_word || g.line != line) pieces.emplace_back();
        pieces.back().push_back(i);
        in_word = true;
        line = g.line;
    }

    for (const auto& piece : pieces) {
        Block b;
        Rect ink, adv;
        for (std::size_t i : piece) {
            const GlyphBox& g = layout_.glyphs[i];
            b.text += g.text;
            adv = adv.united(g.advance);
            ink = ink.united(g.ink);
        }
        b.advance = adv;
        // A piece without ink falls back to its advance box, so the anchors still have a box to
        // work from.
        b.ink = ink.empty() ? adv : ink;
        b.node = Node::make("block" + std::to_string(blocks_.size()));
        container_->add_child(b.node);
        blocks_.push_back(std::move(b));
    }
    place_blocks();
}

void TextAnim::set_anchor(HAnchor h, VAnchor v) {
    h_anchor_ = h;
    v_anchor_ = v;
    place_blocks();
}

// Puts each node's origin at the anchor point and shifts its boxes back by the same amount, so the
// text stays where it was. Ink at x 30 and 20 wide, anchored at its centre, gives a node at x 40
// with local ink starting at -10.
void TextAnim::place_blocks() {
    for (Block& b : blocks_) {
        Point a;
        switch (h_anchor_) {
            case HAnchor::Left:
                a.x = b.ink.x;
                break;
            case HAnchor::Centre:
                a.x = b.ink.x + b.ink.w / 2;
                break;
            case HAnchor::Right:
                a.x = b.ink.right();
                break;
        }
        switch (v_anchor_) {
            case VAnchor::Top:
                a.y = b.ink.y;
                break;
            case VAnchor::Centre:
                a.y = b.ink.y + b.ink.h / 2;
                break;
            case VAnchor::Bottom:
                a.y = b.ink.bottom();
                break;
        }
        TextContent tc;
        tc.text = b.text;
        tc.font = style_.font;
        tc.size = style_.size;
        tc.rgb = style_.rgb;
        tc.box_width = 0;  // one piece on one line
        tc.box = shifted(b.advance, a);
        tc.ink = shifted(b.ink, a);
        b.node->content = std::move(tc);
        b.node->x = a.x;
        b.node->y = a.y;
        b.rest = a;
        // The content was just replaced, which dropped the pattern, and the pattern's rectangle
        // depends on the new ink box.
        apply_pattern(b);
    }
}

void TextAnim::hide_all() {
    for (Block& b : blocks_) b.node->visible = false;
}

// Blocks are not hidden here: hide_all() has to come first if they are to appear one by one.
void TextAnim::start() {
    stop();
    const std::size_t n = blocks_.size();
    // Holds the inverse of order: if order is {2, 0, 1}, block 2 gets slot 0, block 0 slot 1 and
    // block 1 slot 2.
    slots_.assign(n, 0);
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    switch (order_) {
        case Order::FirstToLast:
            break;
        case Order::LastToFirst:
            std::reverse(order.begin(), order.end());
            break;
        case Order::Random:
            // Fisher-Yates on the engine's seeded source, so a run can be repeated exactly.
            for (std::size_t i = n; i > 1; --i) std::swap(order[i - 1], order[random_.below(i)]);
            break;
    }
    // order[k] is the block started in slot k.
    for (std::size_t k = 0; k < n; ++k)
        slots_[static_cast<std::size_t>(order[k])] = static_cast<int>(k);

    // Read once so that all starts share one base: with an interval of 0.1, slot 3 starts at t0 +
    // 0.3.
    const double t0 = clock_.now();
    tasks_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        tasks_[i] = clock_.schedule_at(t0 + slots_[i] * interval_, [this, i] {
            // Cleared before the effect runs, so a later stop() does not cancel a task that has
            // already fired.
            tasks_[i] = 0;
            Block& b = blocks_[i];
            b.node->visible = true;
            if (effect_) effect_(b);
        });
    }
}

// Blocks keep their current visibility, so one still waiting and hidden stays hidden.
void TextAnim::stop() {
    for (auto& id : tasks_) {
        if (id) clock_.cancel(id);
        id = 0;
    }
}

void TextAnim::set_pattern(const std::string& name) {
    pattern_ = name;
    for (Block& b : blocks_) apply_pattern(b);
}

void TextAnim::apply_pattern(Block& b) const {
    auto* tc = std::get_if<TextContent>(&b.node->content);
    if (!tc) return;
    tc->pattern = pattern_;
    tc->pattern_rect = pattern_.empty() ? Rect{} : tc->ink;
}

}  // namespace tavik
