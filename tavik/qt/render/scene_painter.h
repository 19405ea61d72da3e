// Draws the engine's scene with QPainter: on a window (StageView) or into a QImage.
//
// Per node, in this order: its transform (scale, rotation, the 3D turn as a perspective
// projection about its origin seen from the stage's centre, translation), its alpha (multiplied
// down the tree, applied to each drawing as the display list does, not to a group), then its own
// content and its children. A node with a colour matrix or motion blur is drawn into a layer of
// device pixels; the matrix is applied to the layer's pixels and the blur is a box blur of the
// layer along each axis, as wide as the node's blur_x / blur_y in stage units. Invisible nodes
// and their subtrees are skipped.
//
// Most tinted nodes draw one thing: a theme object's art, a slide's picture, a fill. Their
// matrix is applied to that source once, not to a layer every frame: the tinted raster is cached
// (by art name or picture, pixel size and matrix) and drawn directly, with the node's opacity.
// Since the matrix keeps alpha and is affine in each colour, tinting before the smooth scaling
// gives the layer's pixels but for rounding. A blurred node still needs its layer; when it draws
// one thing, that thing is drawn into the layer already tinted.
#pragma once

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tavik/qt/qt_text_layout.h"
#include "tavik/qt/render/frame_memory.h"
#include "tavik/qt/render/image_effects.h"
#include "tavik/qt/render/raster_cache.h"
#include "tavik/scene/node.h"
#include "tavik/scene/stage.h"

namespace tavik::qt {

class ArtCache;

class ScenePainter {
  public:
    // Art comes from `art` (a host's, see art_of); a cache of the painter's own when null.
    explicit ScenePainter(ArtCache* art = nullptr);
    ~ScenePainter();
    // The art cache of a stage's host, when it is a QtHost; null otherwise.
    static ArtCache* art_of(tavik::Host& host);

    // Draws the 800x480 stage rooted at `root` into `target` (in the painter's coordinates),
    // stretched to it. Nothing outside `target` is touched. No background is painted, unless a
    // `ground` colour is given: then `target` is set to it first.
    void paint(QPainter& p, const tavik::Node& root, const QRectF& target,
               std::optional<QColor> ground = std::nullopt);
    // Whether paint() into `target` (device pixels, under no transform) surely leaves no pixel
    // of it as it was: a picture or fill drawn opaque over all of it, so what was there before
    // need not be cleared.
    static bool covers(const tavik::Node& root, const QRectF& target);

    // The stage on black, as an image of `size` pixels (the stage is stretched to it).
    QImage render(const tavik::Node& root, QSize size = QSize(800, 480));
    // The stage over transparent pixels (premultiplied ARGB32), to be drawn over other things.
    QImage render_clear(const tavik::Node& root, QSize size);

    // The node's transform to its parent's coordinates, including the 3D turn.
    static QTransform local_transform(const tavik::Node& node);

    // Bytes held by the cache of tinted pictures.
    qint64 tinted_picture_bytes() const { return pictures_.bytes(); }

  private:
    struct Frame;
    struct Leaf;
    QImage render_into(const tavik::Node& root, QSize size, QImage::Format format,
                       Qt::GlobalColor ground);
    void draw_node(QPainter& p, const tavik::Node& node, const QTransform& parent_world,
                   double parent_opacity, Frame& frame);
    void draw_subtree(QPainter& p, const tavik::Node& node, const QTransform& world, double opacity,
                      Frame& frame);
    // Draws the node's subtree through a layer (tinted, blurred) where it can be seen: within
    // `seen`, a part of the frame's clip.
    void draw_layered(QPainter& p, const tavik::Node& node, const QTransform& world, double opacity,
                      Frame& frame, const Leaf* leaf, const QRect& seen);
    void draw_content(QPainter& p, const tavik::Node& node, Frame& frame);
    // Draws the leaf's content tinted, under `world` and at `opacity`.
    void draw_leaf(QPainter& p, const Leaf& leaf, const tavik::ColorMatrix& tint,
                   const QTransform& world, double opacity);
    // The leaf's picture with `tint` applied, from the cache, or made now when `may_make`.
    const QImage* tinted_picture(const Leaf& leaf, const tavik::ColorMatrix& tint, bool may_make);
    // Whether tinting the leaf's picture now is worth it: it is not much larger than the device
    // area it covers, or its tint is the one asked for last frame (no longer animating).
    bool worth_tinting(const Leaf& leaf, const tavik::ColorMatrix& tint, const QRect& device);
    void drop_gone_pictures();
    const TextShapes& shapes(const tavik::TextContent& text);
    // Draws pattern-filled text whose outline is `path` (in node coordinates) from rasters of
    // it kept between frames.
    void draw_pattern_text(QPainter& p, const tavik::TextContent& text, const QPainterPath& path);

    std::unique_ptr<ArtCache> own_art_;
    ArtCache* art_;
    QHash<QString, TextShapes> shapes_;
    RasterCache pattern_texts_;  // rasters of draw_pattern_text()
    // Tinted pictures; for each picture only the last tint is kept.
    RasterCache pictures_;
    struct PictureTint {
        std::weak_ptr<const tavik::Image> image;  // dropped from the cache once it is gone
        RasterKey cached;                         // its tinted raster in pictures_, if any
        tavik::ColorMatrix asked;                 // the tint asked for last
    };
    QHash<qint64, PictureTint> picture_tints_;  // by the picture's QImage::cacheKey()
    // Pixels of the layers, by nesting depth.
    std::vector<PixelMemory> layer_store_;
    std::size_t layer_depth_ = 0;
    QImage frame_image_;  // the pixels of render(), kept for the next frame
};

// Convenience: the stage as an image of `size` pixels.
QImage render_stage(const tavik::Stage& stage, QSize size = QSize(800, 480));

}  // namespace tavik::qt
