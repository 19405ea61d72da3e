#include "tavik/scene/node.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tavik/host.h"

namespace tavik {

bool ColorMatrix::is_identity() const {
    return *this == ColorMatrix{};
}

ColorMatrix ColorMatrix::operator*(const ColorMatrix& first) const {
    // Both are 5x5 matrices with an implicit last row (0 0 0 0 1).
    ColorMatrix out;
    for (int r = 0; r < 4; ++r) {
        for (int col = 0; col < 5; ++col) {
            double sum = col == 4 ? m[r * 5 + 4] : 0.0;
            for (int k = 0; k < 4; ++k) sum += m[r * 5 + k] * first.m[k * 5 + col];
            out.m[r * 5 + col] = sum;
        }
    }
    return out;
}

NodePtr Node::make(std::string name, Content content) {
    auto n = std::make_shared<Node>();
    n->name = std::move(name);
    n->content = std::move(content);
    return n;
}

void Node::add_child(const NodePtr& child) {
    add_child_at(child, children_.size());
}

void Node::add_child_at(const NodePtr& child, std::size_t index) {
    if (!child || child.get() == this) return;
    NodePtr keep = child;  // `child` may refer to an element of a children list we change
    if (keep->parent_) keep->parent_->remove_child(keep.get());
    index = std::min(index, children_.size());
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->parent_ = this;
}

bool Node::remove_child(const Node* child) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [child](const NodePtr& c) { return c.get() == child; });
    if (it == children_.end()) return false;
    NodePtr keep = std::move(*it);
    children_.erase(it);
    keep->parent_ = nullptr;
    return true;
}

NodePtr Node::remove_top_child() {
    if (children_.empty()) return nullptr;
    NodePtr top = children_.back();
    children_.pop_back();
    top->parent_ = nullptr;
    return top;
}

void Node::remove_all_children() {
    auto old = std::move(children_);
    children_.clear();
    for (auto& c : old) c->parent_ = nullptr;
}

NodePtr Node::child_by_name(std::string_view child_name) const {
    for (const auto& c : children_)
        if (c->name == child_name) return c;
    return nullptr;
}

NodePtr Node::top_child() const {
    return children_.empty() ? nullptr : children_.back();
}

namespace {

// Cosine and sine of an angle in degrees, exact at right angles so bounds stay integral.
void turn(double degrees, double& cs, double& sn) {
    const double rad = degrees * std::numbers::pi / 180.0;
    cs = std::cos(rad);
    sn = std::sin(rad);
    if (std::abs(cs) < 1e-12) cs = 0;
    if (std::abs(sn) < 1e-12) sn = 0;
}

}  // namespace

Transform Node::local_transform() const {
    // Scale, then rotate (y points down, so a positive angle turns clockwise on screen), then move.
    if (rotation != turned_at_) {
        turn(rotation, turned_cos_, turned_sin_);
        turned_at_ = rotation;
    }
    const double cs = turned_cos_, sn = turned_sin_;
    return {cs * scale_x, sn * scale_x, -sn * scale_y, cs * scale_y, x, y};
}

Transform Node::to_stage() const {
    // Includes the topmost ancestor's own transform, so a node not yet on the stage measures as
    // if its topmost ancestor were the stage's root (which stays at the identity).
    Transform t = local_transform();
    for (const Node* p = parent_; p; p = p->parent_) t = p->local_transform() * t;
    return t;
}

namespace {

// The rectangle a node's own content covers in its own coordinates; empty for none.
Rect own_rect(const Content& content) {
    struct Visitor {
        Rect operator()(const NoContent&) const { return {}; }
        Rect operator()(const FrameContent& c) const { return {0, 0, c.size.w, c.size.h}; }
        Rect operator()(const ArtContent& c) const { return {0, 0, c.size.w, c.size.h}; }
        Rect operator()(const FillContent& c) const { return {0, 0, c.size.w, c.size.h}; }
        Rect operator()(const ImageContent& c) const {
            if (!c.image) return {};
            return {0, 0, static_cast<double>(c.image->width()),
                    static_cast<double>(c.image->height())};
        }
        Rect operator()(const VideoContent& c) const { return {0, 0, c.size.w, c.size.h}; }
        Rect operator()(const TextContent& c) const { return c.box.empty() ? c.ink : c.box; }
    };
    return std::visit(Visitor{}, content);
}

}  // namespace

bool Node::bounds_under(const Transform& t, Rect& out) const {
    // Unlike Rect::united this keeps flattened rectangles (a bar of width 0 still has a height
    // and a place); only subtrees with nothing in them are left out.
    bool have = false;
    auto add = [&](const Rect& r) {
        if (!have) {
            out = r;
            have = true;
            return;
        }
        double l = std::min(out.x, r.x), tp = std::min(out.y, r.y);
        double rt = std::max(out.right(), r.right()), bt = std::max(out.bottom(), r.bottom());
        out = {l, tp, rt - l, bt - tp};
    };
    Rect own = own_rect(content);
    if (own.w > 0 || own.h > 0) add(t.map(own));
    for (const auto& c : children_) {
        Rect cr;
        if (c->bounds_under(t * c->local_transform(), cr)) add(cr);
    }
    if (!have) out = {t.tx, t.ty, 0, 0};
    return have;
}

Rect Node::content_bounds() const {
    Rect r;
    bounds_under(Transform{}, r);
    return r;
}

Rect Node::bounds_in_parent() const {
    Rect r;
    bounds_under(local_transform(), r);
    return r;
}

Rect Node::bounds_in_stage() const {
    Rect r;
    bounds_under(to_stage(), r);
    return r;
}

double Node::width() const {
    return bounds_in_parent().w;
}
double Node::height() const {
    return bounds_in_parent().h;
}

namespace {

// The axis-aligned extent along one axis of the unscaled content rectangle (cw x ch), scaled by
// (own, other) and rotated by (c, s): extent = |own| cw |c| + |other| ch |s|. Solves for |own|;
// nullopt when this scale has no influence (the content is turned across the axis) or is empty.
std::optional<double> solve_scale(double target, double own_len, double own_cos, double other_len,
                                  double other_sin) {
    if (own_len <= 0 || std::abs(own_cos) < 1e-12) return std::nullopt;
    double rest = std::abs(other_len * other_sin);
    return std::max(0.0, (target - rest) / (own_len * std::abs(own_cos)));
}

}  // namespace

// Width and height are set the way a display list does it: the node's scale on that axis becomes
// whatever makes the parent-space extent equal to the value (0 gives scale 0). The sign of the
// scale is kept. The content is treated as its unscaled bounding rectangle, which is exact for
// unrotated nodes and for a single rectangle of content.
void Node::set_width(double w) {
    Rect cb = content_bounds();
    double cs, sn;
    turn(rotation, cs, sn);
    auto s = solve_scale(std::max(0.0, w), cb.w, cs, cb.h * scale_y, sn);
    if (s) scale_x = scale_x < 0 ? -*s : *s;
}

void Node::set_height(double h) {
    Rect cb = content_bounds();
    double cs, sn;
    turn(rotation, cs, sn);
    auto s = solve_scale(std::max(0.0, h), cb.h, cs, cb.w * scale_x, sn);
    if (s) scale_y = scale_y < 0 ? -*s : *s;
}

bool Node::hit_test(Point stage_point) const {
    Rect b = bounds_in_stage();
    return !b.empty() && b.contains(stage_point);
}

}  // namespace tavik
