// Draws the engine's scene with QPainter: on a window (StageView) or into a QImage.
//
// Per node, in this order: its transform (scale, rotation, the 3D turn as a perspective
// projection about its origin seen from the stage's centre, translation), its alpha (multiplied
// down the tree, applied to each drawing as the display list does, not to a group), then its own
// content and its children. A node with a colour matrix or motion blur is drawn into a layer of
// device pixels; the matrix is applied to the layer's pixels and the blur is a box blur of the
// layer along each axis, as wide as the node's blur_x / blur_y in stage units. Invisible nodes
// and their subtrees are skipped.
#pragma once

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include "tavik/scene/node.h"
#include "tavik/scene/stage.h"

namespace tavik::qt {

class ArtCache;

class ScenePainter {
  public:
    // Art comes from `art` (the shared cache when null).
    explicit ScenePainter(ArtCache* art = nullptr);

    // Draws the 800x480 stage rooted at `root` into `target` (in the painter's coordinates),
    // stretched to it. Nothing outside `target` is touched. No background is painted.
    void paint(QPainter& p, const tavik::Node& root, const QRectF& target);

    // The stage on black, as an image of `size` pixels (the stage is stretched to it).
    QImage render(const tavik::Node& root, QSize size = QSize(800, 480));

    // The node's transform to its parent's coordinates, including the 3D turn.
    static QTransform local_transform(const tavik::Node& node);

  private:
    struct Frame;
    void draw_node(QPainter& p, const tavik::Node& node, const QTransform& parent_world,
                   double parent_opacity, Frame& frame);
    void draw_subtree(QPainter& p, const tavik::Node& node, const QTransform& world, double opacity,
                      Frame& frame);
    void draw_layered(QPainter& p, const tavik::Node& node, const QTransform& world, double opacity,
                      Frame& frame);
    void draw_content(QPainter& p, const tavik::Node& node, Frame& frame);
    const QPainterPath& outline(const tavik::TextContent& text);

    ArtCache* art_;
    QHash<QString, QPainterPath> outlines_;
};

// Convenience: the stage as an image of `size` pixels.
QImage render_stage(const tavik::Stage& stage, QSize size = QSize(800, 480));

// Image effects used by the layers, on premultiplied ARGB32 pixels.
void apply_color_matrix(QImage& img, const tavik::ColorMatrix& m);
void box_blur(QImage& img, int radius_x, int radius_y);

}  // namespace tavik::qt
