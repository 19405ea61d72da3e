// Display nodes: the scene the engine animates and a renderer draws. The engine never draws.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tavik/scene/geometry.h"

namespace tavik {

class Image;
class VideoStream;

// A 4x5 colour matrix, row-major, as applied to (R, G, B, A, 1) with channels in 0..255:
// R' = m[0]R + m[1]G + m[2]B + m[3]A + m[4], and so on for G, B, A.
struct ColorMatrix {
    std::array<double, 20> m{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};

    static ColorMatrix identity() { return {}; }
    bool is_identity() const;
    // this applied after `first`.
    ColorMatrix operator*(const ColorMatrix& first) const;
    bool operator==(const ColorMatrix&) const = default;
};

// What a node draws itself, in its own coordinates, below its children.
struct NoContent {};
// An invisible rectangle that counts for bounds and hit tests (a holder's "childclip").
struct FrameContent {
    Size size;
};
// Library art drawn by the renderer from its art of that name, stretched to `size`.
struct ArtContent {
    std::string name;
    Size size;
};
// A solid rectangle.
struct FillContent {
    Size size;
    uint32_t argb = 0xFF000000;
};
// A decoded picture drawn at its natural size (scale it through the node).
struct ImageContent {
    std::shared_ptr<const Image> image;
};
// The current frame of a video stream, stretched to `size`.
struct VideoContent {
    std::shared_ptr<VideoStream> stream;
    Size size;
};
// A run of text laid out by the host (see host.h); `origin` is where its box starts.
struct TextContent {
    std::string text;
    std::string font;
    double size = 12;
    uint32_t rgb = 0;
    double box_width = 0;  // wrap width; 0 = one line
    Rect box;              // the laid-out box in node coordinates
    Rect ink;              // the box of the visible glyphs in node coordinates
    std::string pattern;   // art name of a picture that fills the glyphs; empty = colour
    Rect pattern_rect;     // where the pattern is stretched, in node coordinates
    bool centre = false;   // lines centred in box_width, as Host::layout_text lays them out
};

using Content = std::variant<NoContent, FrameContent, ArtContent, FillContent, ImageContent,
                             VideoContent, TextContent>;

class Node;
using NodePtr = std::shared_ptr<Node>;

class Node : public std::enable_shared_from_this<Node> {
  public:
    static NodePtr make(std::string name = {}, Content content = NoContent{});

    std::string name;
    Content content;

    // Transform, applied as: scale, then rotation (degrees, clockwise on screen), then the 3D turn
    // about the vertical axis through the node's origin (degrees, seen in perspective from the
    // stage's centre), then translation by (x, y). All about the node's origin.
    double x = 0, y = 0;
    double scale_x = 1, scale_y = 1;
    double rotation = 0;
    double rotation_y = 0;
    double alpha = 1;
    bool visible = true;
    ColorMatrix color;
    // Motion blur amount in stage units along each axis (0 = sharp).
    double blur_x = 0, blur_y = 0;
    bool hand_cursor = false;
    // Called by Stage::dispatch_click when this node is the topmost clickable node hit.
    std::function<void()> on_click;

    Node* parent() const { return parent_; }
    const std::vector<NodePtr>& children() const { return children_; }
    std::size_t child_count() const { return children_.size(); }

    // Adds on top (removing it from a previous parent first).
    void add_child(const NodePtr& child);
    void add_child_at(const NodePtr& child, std::size_t index);
    bool remove_child(const Node* child);
    // Removes and returns the topmost child; nullptr when there is none.
    NodePtr remove_top_child();
    void remove_all_children();
    NodePtr child_by_name(std::string_view child_name) const;
    NodePtr top_child() const;

    // Transform from this node's coordinates to its parent's (2D part; the 3D turn is ignored
    // for bounds, as the engine measures layouts unturned).
    Transform local_transform() const;
    // Transform from this node's coordinates to the stage root's.
    Transform to_stage() const;

    // Extent of own content and all children (visible or not), in own coordinates.
    Rect content_bounds() const;
    // content_bounds mapped into the parent (its axis-aligned box).
    Rect bounds_in_parent() const;
    Rect bounds_in_stage() const;

    // Width and height in parent coordinates; setting them changes the scale.
    double width() const;
    double height() const;
    void set_width(double w);
    void set_height(double h);

    // Whether a stage point falls inside this node's stage bounds.
    bool hit_test(Point stage_point) const;

  private:
    // Extent of own content and all children under `t` (this node's coordinates to the target's).
    // False when there is nothing to measure (no content of any size anywhere in the subtree).
    bool bounds_under(const Transform& t, Rect& out) const;

    Node* parent_ = nullptr;
    std::vector<NodePtr> children_;
    // The cosine and sine of `rotation` when it was last `turned_at`: a frame asks for a turning
    // node's transform several times (drawing, bounds, hit tests).
    mutable double turned_at_ = 0, turned_cos_ = 1, turned_sin_ = 0;
};

}  // namespace tavik
