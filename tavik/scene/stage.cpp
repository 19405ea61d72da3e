#include "tavik/scene/stage.h"

namespace tavik {

Stage::Stage(Host& host, Clock& clock) : host_(host), clock_(clock), root_(Node::make("root")) {}

int Stage::add_key_up_listener(KeyListener fn) {
    int id = next_id_++;
    key_listeners_.emplace(id, std::move(fn));
    return id;
}

void Stage::remove_key_up_listener(int id) {
    key_listeners_.erase(id);
}

int Stage::add_click_listener(ClickListener fn) {
    int id = next_id_++;
    click_listeners_.emplace(id, std::move(fn));
    return id;
}

void Stage::remove_click_listener(int id) {
    click_listeners_.erase(id);
}

void Stage::dispatch_key_up(Key key) {
    // A listener may remove itself or others: call from a copy, skipping the ones removed since.
    auto listeners = key_listeners_;
    for (auto& [id, fn] : listeners)
        if (key_listeners_.count(id) && fn) fn(key);
}

namespace {

// The topmost visible node with a click handler under the point, in reverse paint order: later
// children above earlier ones, children above their parent's own content.
Node* find_clickable(Node& node, Point p) {
    if (!node.visible) return nullptr;
    const auto& kids = node.children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (Node* hit = find_clickable(**it, p)) return hit;
    if (node.on_click && node.hit_test(p)) return &node;
    return nullptr;
}

}  // namespace

void Stage::dispatch_click(Point stage_point) {
    if (Node* hit = find_clickable(*root_, stage_point)) {
        auto fn = hit->on_click;  // the handler may remove the node or replace its handler
        fn();
    }
    auto listeners = click_listeners_;
    for (auto& [id, fn] : listeners)
        if (click_listeners_.count(id) && fn) fn(stage_point);
}

}  // namespace tavik
