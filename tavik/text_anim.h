// The text-animation facility: takes over a laid-out text field and replaces it, at the same
// place, by a container with one block per character or word. Each block is a small text node
// with its anchor (the point it turns and scales about) at its origin; blocks can be hidden and
// are then shown one by one, each with a per-block effect, at slot times spaced by an interval.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tavik/anim/clock.h"
#include "tavik/host.h"
#include "tavik/random_source.h"
#include "tavik/scene/node.h"

namespace tavik {

class TextAnim {
  public:
    enum class Split { Characters, Words };
    enum class Order { FirstToLast, LastToFirst, Random };
    enum class HAnchor { Left, Centre, Right };
    enum class VAnchor { Top, Centre, Bottom };

    struct Block {
        NodePtr node;
        std::string text;
        Point rest;    // resting position of the node (its anchor) in the container
        Rect ink;      // box of the visible glyphs in the container (advance box when blank)
        Rect advance;  // box of the advances in the container
    };
    using Effect = std::function<void(Block&)>;

    // `field` holds a TextContent laid out as `layout` (the field's coordinates) and has a parent.
    // The container goes into the parent just above the field, at the field's position; the
    // field itself is hidden. Blocks are made split into characters.
    TextAnim(Clock& clock, NodePtr field, TextLayout layout,
             std::uint32_t seed = RandomSource::DEFAULT_SEED);
    ~TextAnim();
    TextAnim(const TextAnim&) = delete;
    TextAnim& operator=(const TextAnim&) = delete;

    const NodePtr& container() const { return container_; }
    const std::vector<Block>& blocks() const { return blocks_; }
    std::vector<Block>& blocks() { return blocks_; }

    // Remakes the blocks (cancelling a running start); anchor and pattern carry over.
    void split(Split how);
    void set_anchor(HAnchor h, VAnchor v);
    void set_order(Order order) { order_ = order; }
    void set_interval(double seconds) { interval_ = seconds; }
    void set_effect(Effect effect) { effect_ = std::move(effect); }
    void hide_all();

    // Starts each block's effect at now + slot * interval (the block is made visible first).
    // Without an effect the blocks simply appear at their slots.
    void start();
    // Cancels the starts still pending.
    void stop();
    // The slot of each block as the last start() gave it.
    const std::vector<int>& start_slots() const { return slots_; }

    // Fills the glyphs of every block, now and after later splits, with the art `name`
    // stretched to each block's ink box. An empty name goes back to the text colour.
    void set_pattern(const std::string& name);
    void clear_pattern() { set_pattern({}); }
    const std::string& pattern() const { return pattern_; }

    RandomSource& random() { return random_; }

  private:
    void place_blocks();
    void apply_pattern(Block& b) const;

    Clock& clock_;
    NodePtr field_;
    TextLayout layout_;
    TextContent style_;  // the field's text content: font, size, colour
    NodePtr container_;
    RandomSource random_;
    std::vector<Block> blocks_;
    std::vector<int> slots_;
    std::vector<Clock::TaskId> tasks_;
    Order order_ = Order::FirstToLast;
    HAnchor h_anchor_ = HAnchor::Centre;
    VAnchor v_anchor_ = VAnchor::Centre;
    double interval_ = 0;
    Effect effect_;
    std::string pattern_;
};

}  // namespace tavik
