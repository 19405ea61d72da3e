#include "tavik/qt/render/scene_painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "tavik/qt/qt_host.h"
#include "tavik/qt/qt_text_layout.h"
#include "tavik/qt/render/art_cache.h"
#include "tavik/qt/render/direct_pixels.h"
#include "tavik/qt/render/draw_queue.h"
#include "tavik/qt/render/frame_memory.h"
#include "tavik/qt/render/image_effects.h"
#include "tavik/qt/render/pixel_sources.h"
#include "tavik/qt/render/scaled_picture.h"

namespace tavik::qt {

namespace {

// Distance of the eye from the stage, in stage units: a 55 degree field of view across the
// 800-unit stage.
constexpr double FOCAL_LENGTH = 400.0 / 0.5205671505;  // 400 / tan(27.5 degrees)

// Tinted pictures kept: a few slides' worth at a large window's size.
constexpr qint64 MAX_TINTED_PICTURE_BYTES = 96LL * 1024 * 1024;

// The smallest blur radius, in device pixels, made at half resolution.
constexpr int HALF_SIZE_BLUR = 4;

// Rasters of pattern-filled text: every glyph of a few captions at a dozen scales, at 1080p.
constexpr qint64 MAX_PATTERN_TEXT_BYTES = 32LL * 1024 * 1024;
constexpr int MAX_PATTERN_TEXT_SIDE = 2048;
// Scales of a pattern text raster: steps of 1/16 of a doubling (4.4%), which hold the scales 1
// and 2 exactly.
constexpr double SCALE_STEPS = 16;
// Offsets within a pixel a pattern text raster is made at, per axis, for text that only moves.
constexpr double PHASES = 8;
// Transparent pixels around a pattern text raster: its rectangle's edge is drawn without
// antialiasing and looks the same.
constexpr int TEXT_MARGIN = 2;

QRectF qrect(const tavik::Rect& r) {
    return QRectF(r.x, r.y, r.w, r.h);
}

bool draws_nothing(const tavik::Content& c) {
    return std::holds_alternative<tavik::NoContent>(c) ||
           std::holds_alternative<tavik::FrameContent>(c);
}

// Content whose pixels can be tinted once and then drawn as they are.
bool tintable(const tavik::Content& c) {
    return std::holds_alternative<tavik::FillContent>(c) ||
           std::holds_alternative<tavik::ArtContent>(c) ||
           std::holds_alternative<tavik::ImageContent>(c);
}

// The decoded pixels of a picture leaf; null when it has none (it draws nothing).
const QImage* picture_pixels(const tavik::Node& node) {
    const auto* c = std::get_if<tavik::ImageContent>(&node.content);
    const auto* img = c ? dynamic_cast<const PicturePixels*>(c->image.get()) : nullptr;
    return img && !img->pixels().isNull() ? &img->pixels() : nullptr;
}

// Draws `img` stretched to `rect`. A picture decoded at the size it is shown at and only moved
// (less than a pixel off its size, not turned) is placed on whole device pixels and copied as it
// is, instead of being resampled for a fraction of a pixel. One only scaled is drawn straight
// into the pixels where they are bound, as the painter would draw it.
// With `half`, the picture at half the size: a picture shown at most `half_reach` times that
// size is drawn from it, which reads a quarter of the pixels (and one shown at just that size is
// copied).
void draw_picture(QPainter& p, const QRectF& rect, const QImage& full, const QImage* half = nullptr,
                  double half_reach = 1) {
    const QTransform t = p.combinedTransform();
    if (t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0 &&
        !p.viewTransformEnabled()) {
        const QRectF dev = t.mapRect(rect);
        const QImage& img = half && dev.width() < half_reach * half->width() + 1 &&
                                    dev.height() < half_reach * half->height() + 1
                                ? *half
                                : full;
        if (std::abs(dev.width() - img.width()) < 1 && std::abs(dev.height() - img.height()) < 1) {
            blit(p,
                 QPoint(static_cast<int>(std::lround(dev.x())),
                        static_cast<int>(std::lround(dev.y()))),
                 img);
            return;
        }
        const DirectPixels* direct = DirectPixels::of(p);
        if (direct && p.compositionMode() == QPainter::CompositionMode_SourceOver &&
            p.testRenderHint(QPainter::SmoothPixmapTransform) &&
            p.testRenderHint(QPainter::Antialiasing) && scaled_over(*direct, dev, img, p.opacity()))
            return;
        DirectPixels::settle(p);
        p.drawImage(rect, img);
        return;
    }
    DirectPixels::settle(p);
    p.drawImage(rect, full);
}

// Stages of at least this many pixels have their blends run in bands on several cores (720p's
// stage of 1200x720 does): a stage of 800x480 takes a millisecond or two, and waking the threads
// costs much of what they would save.
constexpr qint64 MIN_BANDED_FRAME_PIXELS = 1000 * 600;
// And layers of at least this many (a half-size layer of a 1600x960 stage is 800x480).
constexpr qint64 MIN_BANDED_LAYER_PIXELS = 512 * 320;

// The rows of a band drawn by one drawImage: the raster engine hands a fill of 96 rows and more
// to its thread pool in parts and waits for them, which for a glyph costs more than it saves.
constexpr int BAND_ROWS = 64;

// `img` drawn into `rect` under the painter's transform, as drawImage() draws it, in bands of
// whole device rows cut by the clip.
void draw_in_bands(QPainter& p, const QRectF& rect, const QImage& img) {
    DirectPixels::settle(p);
    const QTransform t = p.worldTransform();
    const QRect dev = p.combinedTransform().mapRect(rect).toAlignedRect();
    if (dev.height() < 96 || p.viewTransformEnabled()) {
        p.drawImage(rect, img);
        return;
    }
    for (int y = dev.top(); y <= dev.bottom(); y += BAND_ROWS) {
        p.save();
        p.setWorldTransform(QTransform());
        p.setClipRect(QRect(dev.left(), y, dev.width(), BAND_ROWS), Qt::IntersectClip);
        p.setWorldTransform(t);
        p.drawImage(rect, img);
        p.restore();
    }
}

}  // namespace

struct ScenePainter::Frame {
    double stage_scale = 1;  // device pixels per stage unit
    QRect clip;              // device pixels that may change
    // Whether opaque pixels stay opaque once drawn: not in a layer whose tint changes alpha.
    bool opaque_stays = true;
    // How much larger than its half-size pixels a picture may be shown and still be drawn from
    // them: 1, or 2 in a layer blurred on both axes, where the detail that would add is lost.
    double half_reach = 1;
    // The bands the frame's blends are run in, and those of a large layer's.
    int bands = 1;
};

// The one node of a subtree that draws anything.
struct ScenePainter::Leaf {
    const tavik::Node* node = nullptr;
    QTransform world;    // its device transform
    double opacity = 1;  // the alphas below the subtree's root down to it
};

namespace {

// Looks for the one drawing node in the subtree of `node` (whose own transform is in `world`),
// visiting it as draw_node would. False when the subtree draws something other than tintable
// content, more than one thing, or has a colour matrix or blur of its own below its root.
// `found` counts the drawing nodes seen.
template <typename Leaf>
bool find_leaf(const tavik::Node& node, QTransform world, double opacity, bool root, Leaf& leaf,
               int& found) {
    if (!root) {
        if (!node.visible) return true;
        opacity *= std::clamp(node.alpha, 0.0, 1.0);
        if (opacity <= 0.0) return true;
        world = ScenePainter::local_transform(node) * world;
        if (!world.isInvertible()) return true;
        if (!node.color.is_identity() || node.blur_x > 0 || node.blur_y > 0) return false;
    }
    if (!draws_nothing(node.content)) {
        if (!tintable(node.content) || ++found > 1) return false;
        leaf = Leaf{&node, world, opacity};
    }
    for (const auto& child : node.children())
        if (!find_leaf(*child, world, opacity, false, leaf, found)) return false;
    return true;
}

// The device pixels a subtree surely covers with opaque pixels: a single opaque picture or fill,
// at full opacity, not turned; empty for anything else. `parent_world` is the transform of the
// node's parent. With `whole_edges`, an edge on a pixel's border keeps the pixels inside it.
template <typename Leaf>
QRect opaque_cover(const tavik::Node& node, const QTransform& parent_world,
                   bool whole_edges = false) {
    if (!node.visible || node.alpha < 1 || !node.color.is_identity() || node.blur_x > 0 ||
        node.blur_y > 0)
        return {};
    // Art and text show what is under them: hundreds of theme objects are passed over here.
    if (!draws_nothing(node.content) && !std::holds_alternative<tavik::FillContent>(node.content) &&
        !std::holds_alternative<tavik::ImageContent>(node.content))
        return {};
    const QTransform world = ScenePainter::local_transform(node) * parent_world;
    Leaf leaf;
    int found = 0;
    if (!find_leaf(node, world, 1.0, true, leaf, found) || found != 1 || leaf.opacity < 1 ||
        leaf.world.type() > QTransform::TxScale)
        return {};
    QSizeF size;
    if (const auto* fill = std::get_if<tavik::FillContent>(&leaf.node->content)) {
        if (qAlpha(fill->argb) != 255) return {};
        size = QSizeF(fill->size.w, fill->size.h);
    } else if (const QImage* px = picture_pixels(*leaf.node)) {
        if (px->hasAlphaChannel()) return {};
        const auto& c = std::get<tavik::ImageContent>(leaf.node->content);
        size = QSizeF(c.image->width(), c.image->height());
    } else {
        return {};
    }
    // Whole pixels inside it, less one for its filtered edge.
    const QRectF dev = leaf.world.mapRect(QRectF(QPointF(0, 0), size));
    auto whole = [&](double v) { return whole_edges && std::abs(v - std::round(v)) < 1e-6; };
    auto first = [&](double v) {
        return whole(v) ? static_cast<int>(std::round(v)) : static_cast<int>(std::ceil(v)) + 1;
    };
    auto last = [&](double v) {
        return whole(v) ? static_cast<int>(std::round(v)) - 1 : static_cast<int>(std::floor(v)) - 2;
    };
    const QRect inner(QPoint(first(dev.left()), first(dev.top())),
                      QPoint(last(dev.right()), last(dev.bottom())));
    return inner.isValid() ? inner : QRect();
}

// The part of `clip` left to see by `cover` where that part is a rectangle (the cover reaches
// across the clip); `clip` otherwise.
QRect uncovered(const QRect& clip, const QRect& cover) {
    if (cover.isEmpty()) return clip;
    QRect left = clip;
    const bool across = cover.left() <= clip.left() && cover.right() >= clip.right();
    const bool down = cover.top() <= clip.top() && cover.bottom() >= clip.bottom();
    if (across && down) return {};
    if (down) {
        if (cover.left() <= clip.left())
            left.setLeft(std::max(clip.left(), cover.right() + 1));
        else if (cover.right() >= clip.right())
            left.setRight(std::min(clip.right(), cover.left() - 1));
    } else if (across) {
        if (cover.top() <= clip.top())
            left.setTop(std::max(clip.top(), cover.bottom() + 1));
        else if (cover.bottom() >= clip.bottom())
            left.setBottom(std::min(clip.bottom(), cover.top() - 1));
    }
    return left;
}

// Whether a node drawn straight into the frame, or one below it, is an opaque cover of all of
// `clip`. Only through nodes drawn at full opacity with no layer of their own: whatever is drawn
// after the cover is drawn over opaque pixels, so nothing drawn before it shows.
template <typename Leaf>
bool covered_by(const tavik::Node& node, const QTransform& parent_world, const QRect& clip) {
    if (!node.visible || node.alpha < 1 || !node.color.is_identity() || node.blur_x > 0 ||
        node.blur_y > 0)
        return false;
    if (opaque_cover<Leaf>(node, parent_world, true).contains(clip)) return true;
    const QTransform world = ScenePainter::local_transform(node) * parent_world;
    if (!world.isInvertible()) return false;
    for (const auto& child : node.children())
        if (covered_by<Leaf>(*child, world, clip)) return true;
    return false;
}

}  // namespace

bool ScenePainter::covers(const tavik::Node& root, const QRectF& target) {
    if (target.isEmpty()) return false;
    const QTransform base =
        QTransform::fromScale(target.width() / tavik::STAGE_W, target.height() / tavik::STAGE_H) *
        QTransform::fromTranslate(target.x(), target.y());
    const QRect clip = base.mapRect(QRectF(0, 0, tavik::STAGE_W, tavik::STAGE_H)).toAlignedRect();
    return covered_by<Leaf>(root, base, clip);
}

ScenePainter::ScenePainter(ArtCache* art)
    : own_art_(art ? nullptr : std::make_unique<ArtCache>()),
      art_(art ? art : own_art_.get()),
      pattern_texts_(MAX_PATTERN_TEXT_BYTES),
      pictures_(MAX_TINTED_PICTURE_BYTES) {}

ScenePainter::~ScenePainter() = default;

ArtCache* ScenePainter::art_of(tavik::Host& host) {
    auto* qt_host = dynamic_cast<QtHost*>(&host);
    return qt_host ? &qt_host->art_cache() : nullptr;
}

QTransform ScenePainter::local_transform(const tavik::Node& node) {
    const tavik::Transform t = node.local_transform();
    if (node.rotation_y == 0) return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty);
    // The turn is about the vertical axis through the node's origin: a point u units right of
    // the origin (after scale and rotation) moves to u cos(a) across and u sin(a) deep, and is
    // projected towards the eye, which looks at the stage's centre. The projection is done in
    // the parent's coordinates, so the centre and the focal length are mapped into them.
    double cx = 400, cy = 240, f = FOCAL_LENGTH;
    if (const tavik::Node* parent = node.parent()) {
        const tavik::Transform ps = parent->to_stage();
        const tavik::Point c = ps.inverted().map(tavik::Point{400, 240});
        cx = c.x;
        cy = c.y;
        const double s = std::sqrt(std::abs(ps.a * ps.d - ps.b * ps.c));
        if (s > 1e-9) f /= s;
    }
    const double a = node.rotation_y * std::numbers::pi / 180.0;
    const double sn = std::sin(a), cs = std::cos(a);
    const QTransform shape(t.a, t.b, t.c, t.d, 0, 0);
    const QTransform turn(cs + cx * sn / f, cy * sn / f, sn / f,  //
                          0, 1, 0,                                //
                          t.tx, t.ty, 1);
    return shape * turn;
}

void ScenePainter::paint(QPainter& p, const tavik::Node& root, const QRectF& target,
                         std::optional<QColor> ground) {
    if (target.isEmpty()) return;
    // On an image of its own, cut by nothing but a target on whole pixels, the frame's plain
    // copies and stretches are blended here rather than through the painter.
    // A large frame's blends are run in bands on several cores.
    std::optional<DrawQueue> queue;
    std::optional<DirectPixels> direct;
    auto* image = p.device() && p.device()->devType() == QInternal::Image
                      ? static_cast<QImage*>(p.device())
                      : nullptr;
    if (image && image->devicePixelRatio() == 1 && !p.hasClipping() &&
        p.deviceTransform().isIdentity() && QRectF(target.toRect()) == target) {
        const QRect area = target.toRect();
        const int bands = draw_bands();
        if (bands > 1 && blendable(*image) &&
            qint64(area.width()) * area.height() >= MIN_BANDED_FRAME_PIXELS)
            queue.emplace(*image, area, bands);
        direct.emplace(p, *image, area, queue ? &*queue : nullptr);
    }
    if (ground && queue) {
        queue->fill(target.toRect(), qPremultiply(ground->rgba()));
    } else if (ground) {
        p.save();
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(target, *ground);
        p.restore();
    }
    p.save();
    p.setClipRect(target, Qt::IntersectClip);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                     QPainter::TextAntialiasing);
    const QTransform base =
        QTransform::fromScale(target.width() / tavik::STAGE_W, target.height() / tavik::STAGE_H) *
        QTransform::fromTranslate(target.x(), target.y()) * p.worldTransform();
    drop_gone_pictures();
    Frame frame;
    frame.bands = queue ? draw_bands() : 1;
    frame.stage_scale = std::sqrt(std::abs(base.determinant()));
    QRect device(0, 0, p.device()->width(), p.device()->height());
    frame.clip =
        base.mapRect(QRectF(0, 0, tavik::STAGE_W, tavik::STAGE_H)).toAlignedRect() & device;
    draw_node(p, root, base, 1.0, frame);
    if (queue) queue->flush();
    p.restore();
}

QImage ScenePainter::render(const tavik::Node& root, QSize size) {
    return render_into(root, size, QImage::Format_RGB32, Qt::black);
}

QImage ScenePainter::render_clear(const tavik::Node& root, QSize size) {
    return render_into(root, size, QImage::Format_ARGB32_Premultiplied, Qt::transparent);
}

QImage ScenePainter::render_into(const tavik::Node& root, QSize size, QImage::Format format,
                                 Qt::GlobalColor ground) {
    // The last frame's pixels are drawn over again once its caller has let it go: a frame is a
    // megabyte and more, which the allocator maps afresh (and faults in) for each new one.
    if (frame_image_.size() != size || frame_image_.format() != format ||
        !frame_image_.isDetached())
        frame_image_ = large_image(size, format);
    frame_image_.fill(ground);
    if (!size.isEmpty()) {
        QPainter p(&frame_image_);
        paint(p, root, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return frame_image_;
}

QImage render_stage(const tavik::Stage& stage, QSize size) {
    ScenePainter painter(ScenePainter::art_of(stage.host()));
    return painter.render(*stage.root(), size);
}

void ScenePainter::draw_node(QPainter& p, const tavik::Node& node, const QTransform& parent_world,
                             double parent_opacity, Frame& frame) {
    if (!node.visible) return;
    const double opacity = parent_opacity * std::clamp(node.alpha, 0.0, 1.0);
    if (opacity <= 0.0) return;
    const QTransform world = local_transform(node) * parent_world;
    if (!world.isInvertible()) return;  // flattened to nothing (a scale of 0)
    const bool tinted = !node.color.is_identity();
    const bool blurred = node.blur_x > 0 || node.blur_y > 0;
    if (!tinted && !blurred) {
        draw_subtree(p, node, world, opacity, frame);
        return;
    }
    // A layer costs by its pixels: what an opaque picture drawn later over it hides is left out
    // (a slide flying in over one that leaves). Only where the siblings are drawn at full
    // opacity, and stay opaque.
    auto layered = [&](const Leaf* one_leaf) {
        QRect seen = frame.clip;
        const tavik::Node* parent = node.parent();
        if (parent && parent_opacity >= 1 && frame.opaque_stays) {
            const auto& siblings = parent->children();
            auto it = std::find_if(siblings.begin(), siblings.end(),
                                   [&](const tavik::NodePtr& n) { return n.get() == &node; });
            if (it != siblings.end())
                for (++it; it != siblings.end() && !seen.isEmpty(); ++it)
                    seen = uncovered(seen, opaque_cover<Leaf>(**it, parent_world));
        }
        if (!seen.isEmpty()) draw_layered(p, node, world, opacity, frame, one_leaf, seen);
    };
    Leaf leaf;
    int found = 0;
    const bool one =
        tinted && keeps_alpha(node.color) && find_leaf(node, world, 1.0, true, leaf, found);
    if (one && found == 0) return;  // its layer would stay empty
    const QImage* picture = nullptr;
    if (one && std::holds_alternative<tavik::ImageContent>(leaf.node->content)) {
        const QImage* px = picture_pixels(*leaf.node);
        if (!px) return;
        const QRect device =
            leaf.world.mapRect(QRectF(QPointF(0, 0), QSizeF(px->size()))).toAlignedRect() &
            frame.clip;
        picture = tinted_picture(leaf, node.color, worth_tinting(leaf, node.color, device));
        if (!picture) {  // its tint animates and tinting it costs more than a layer
            layered(nullptr);
            return;
        }
    }
    if (one && !blurred) {
        draw_leaf(p, leaf, node.color, leaf.world, opacity * leaf.opacity);
        return;
    }
    layered(one ? &leaf : nullptr);
}

void ScenePainter::draw_subtree(QPainter& p, const tavik::Node& node, const QTransform& world,
                                double opacity, Frame& frame) {
    p.setWorldTransform(world);
    p.setOpacity(opacity);
    draw_content(p, node, frame);
    for (const auto& child : node.children()) draw_node(p, *child, world, opacity, frame);
}

void ScenePainter::draw_layered(QPainter& p, const tavik::Node& node, const QTransform& world,
                                double opacity, Frame& frame, const Leaf* leaf, const QRect& seen) {
    // The blends queued for the painter may still read the pixels of the last layer at this
    // depth.
    DirectPixels::settle(p);
    const tavik::Rect bounds = node.content_bounds();
    if (bounds.w <= 0 && bounds.h <= 0) return;
    const int rx = static_cast<int>(std::lround(node.blur_x * frame.stage_scale / 2));
    const int ry = static_cast<int>(std::lround(node.blur_y * frame.stage_scale / 2));
    // Content just outside the visible area still blurs into it.
    const QRect drawn = world.mapRect(qrect(bounds)).toAlignedRect().adjusted(-1, -1, 1, 1);
    QRect area = drawn & seen.adjusted(-rx, -ry, rx, ry);
    if (area.isEmpty()) return;

    // A wide blur (every blurred axis at least HALF_SIZE_BLUR device pixels) is made at half
    // the resolution and stretched back: a quarter of the pixels to draw and blur, and what it
    // leaves out is finer than the blur keeps.
    const bool half = (rx == 0 || rx >= HALF_SIZE_BLUR) && (ry == 0 || ry >= HALF_SIZE_BLUR) &&
                      (rx > 0 || ry > 0);
    const int f = half ? 2 : 1;
    if (half) {
        // On the grid of half-size pixels the whole layer would have: the part left by a cover
        // looks the same as it did in the whole layer.
        const QRect whole = drawn & frame.clip.adjusted(-rx, -ry, rx, ry);
        area.setLeft(area.left() - ((area.left() - whole.left()) & 1));
        area.setTop(area.top() - ((area.top() - whole.top()) & 1));
    }
    const QSize size((area.width() + f - 1) / f, (area.height() + f - 1) / f);

    // Over storage kept between frames (one per nesting level): no page faults for a new
    // full-stage buffer every frame.
    if (layer_store_.size() <= layer_depth_) layer_store_.resize(layer_depth_ + 1);
    PixelMemory& store = layer_store_[layer_depth_];
    const std::size_t need = std::size_t(size.width()) * size.height() * 4;
    if (store.bytes < need) store = allocate_pixels(need);
    QImage layer(store.data.get(), size.width(), size.height(), size.width() * 4,
                 QImage::Format_ARGB32_Premultiplied);
    // A large layer of a banded frame is drawn in bands too.
    const int bands =
        qint64(size.width()) * size.height() >= MIN_BANDED_LAYER_PIXELS ? frame.bands : 1;
    std::optional<DrawQueue> queue;
    if (bands > 1) {
        queue.emplace(layer, layer.rect(), bands);
        queue->fill(layer.rect(), 0);
    } else {
        layer.fill(Qt::transparent);
    }
    ++layer_depth_;
    const QTransform to_layer =
        QTransform::fromTranslate(-area.x(), -area.y()) * QTransform::fromScale(1.0 / f, 1.0 / f);
    {
        QPainter lp(&layer);
        const DirectPixels direct(lp, layer, layer.rect(), queue ? &*queue : nullptr);
        lp.setRenderHints(p.renderHints());
        if (leaf) {
            // Its one drawing, tinted before it is drawn.
            draw_leaf(lp, *leaf, node.color, leaf->world * to_layer, leaf->opacity);
        } else {
            Frame inner = frame;
            inner.stage_scale = frame.stage_scale / f;
            inner.clip = QRect(QPoint(0, 0), size);
            inner.opaque_stays = frame.opaque_stays && keeps_alpha(node.color);
            if (rx / f >= 1 && ry / f >= 1) inner.half_reach = 2;
            draw_subtree(lp, node, world * to_layer, 1.0, inner);
        }
        if (queue) queue->flush();
    }
    if (!leaf && !node.color.is_identity()) apply_color_matrix(layer, node.color);
    if (rx > 0 || ry > 0) box_blur(layer, rx / f, ry / f, SimdLevel::best, bands);

    p.setOpacity(opacity);
    const DirectPixels* direct = DirectPixels::of(p);
    if (!half) {
        blit(p, area.topLeft(), layer);
    } else if (direct && p.compositionMode() == QPainter::CompositionMode_SourceOver) {
        stretch_twice_over(*direct, area.topLeft(), layer, opacity);
    } else {
        DirectPixels::settle(p);
        p.setWorldTransform(QTransform());
        p.drawImage(QRectF(area.topLeft(), QSizeF(size * f)), layer);
    }
    --layer_depth_;
}

void ScenePainter::draw_leaf(QPainter& p, const Leaf& leaf, const tavik::ColorMatrix& tint,
                             const QTransform& world, double opacity) {
    p.setOpacity(opacity);
    const tavik::Content& content = leaf.node->content;
    if (const auto* art = std::get_if<tavik::ArtContent>(&content)) {
        art_->draw_at(p, art->name, QRectF(0, 0, art->size.w, art->size.h), world, tint);
        return;
    }
    p.setWorldTransform(world);
    if (const auto* fill = std::get_if<tavik::FillContent>(&content)) {
        DirectPixels::settle(p);
        p.fillRect(QRectF(0, 0, fill->size.w, fill->size.h),
                   QColor::fromRgba(tint_colour(fill->argb, tint)));
    } else if (const QImage* picture = tinted_picture(leaf, tint, false)) {
        const auto& c = std::get<tavik::ImageContent>(content);
        draw_picture(p, QRectF(0, 0, c.image->width(), c.image->height()), *picture);
    }
}

bool ScenePainter::worth_tinting(const Leaf& leaf, const tavik::ColorMatrix& tint,
                                 const QRect& device) {
    const QImage* px = picture_pixels(*leaf.node);
    PictureTint& entry = picture_tints_[px->cacheKey()];
    entry.image = std::get<tavik::ImageContent>(leaf.node->content).image;
    const bool steady = entry.asked == tint;
    entry.asked = tint;
    const qint64 source = qint64(px->width()) * px->height();
    const qint64 covered = device.isEmpty() ? 0 : qint64(device.width()) * device.height();
    return steady || source <= 2 * covered;
}

const QImage* ScenePainter::tinted_picture(const Leaf& leaf, const tavik::ColorMatrix& tint,
                                           bool may_make) {
    const QImage* px = picture_pixels(*leaf.node);
    if (!px) return nullptr;
    const RasterKey key{{}, px->cacheKey(), px->size(), tint};
    if (const QImage* hit = pictures_.find(key)) return hit;
    if (!may_make) return nullptr;
    QImage tinted;
    if (px->format() == QImage::Format_RGB32) {
        // The same pixels, all opaque: a copy avoids a format conversion.
        tinted = px->copy();
        tinted.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    } else {
        tinted = px->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    apply_color_matrix(tinted, tint);
    PictureTint& entry = picture_tints_[px->cacheKey()];
    if (entry.cached.picture != 0) pictures_.remove(entry.cached);
    entry.image = std::get<tavik::ImageContent>(leaf.node->content).image;
    entry.cached = key;
    return &pictures_.insert(key, std::move(tinted));
}

void ScenePainter::drop_gone_pictures() {
    for (auto it = picture_tints_.begin(); it != picture_tints_.end();) {
        if (it->image.expired()) {
            pictures_.remove(it->cached);
            it = picture_tints_.erase(it);
        } else {
            ++it;
        }
    }
}

const TextShapes& ScenePainter::shapes(const tavik::TextContent& t) {
    const QString key = QString::fromStdString(t.text) + QChar(0x1f) +
                        QString::fromStdString(t.font) + QChar(0x1f) + QString::number(t.size) +
                        QChar(0x1f) + QString::number(t.box_width) +
                        QLatin1Char(t.centre ? 'c' : 'l');
    auto it = shapes_.find(key);
    if (it != shapes_.end()) return it.value();
    if (shapes_.size() > 2000) shapes_.clear();
    return shapes_.insert(key, text_shapes(t.text, font_for(t.font, t.size), t.box_width, t.centre))
        .value();
}

void ScenePainter::draw_pattern_text(QPainter& p, const tavik::TextContent& c,
                                     const QPainterPath& path) {
    // The pattern over opaque white, seen through the glyphs only. Drawn into a raster once per
    // scale (and, for text that only moves, per offset within a pixel); each frame only copies
    // it, or draws it through one transformed blit while the text turns or scales.
    QRectF where = qrect(c.pattern_rect);
    if (where.isEmpty()) where = c.ink.empty() ? path.boundingRect() : qrect(c.ink);
    const QRectF bounds = path.boundingRect();
    const QTransform t = p.combinedTransform();
    double s = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
    if (!t.isAffine()) {
        const QRectF dev = t.mapRect(bounds);
        s = std::max({s, dev.width() / bounds.width(), dev.height() / bounds.height()});
    }
    if (!(s > 0) || !std::isfinite(s) || bounds.isEmpty()) return;
    const double scale = std::exp2(std::round(std::log2(s) * SCALE_STEPS) / SCALE_STEPS);
    const QSize size(static_cast<int>(std::ceil(bounds.width() * scale)) + 2 * TEXT_MARGIN + 1,
                     static_cast<int>(std::ceil(bounds.height() * scale)) + 2 * TEXT_MARGIN + 1);
    // Larger text is drawn directly; the two rasters of smaller text fit in the cache together,
    // so storing the second never drops the first.
    if (size.width() > MAX_PATTERN_TEXT_SIDE || size.height() > MAX_PATTERN_TEXT_SIDE) {
        DirectPixels::settle(p);
        p.save();
        p.setClipPath(path, Qt::IntersectClip);
        p.fillRect(where, Qt::white);
        art_->draw(p, c.pattern, where, {}, true);
        p.restore();
        return;
    }
    // Only moved at the raster's scale: copied onto whole pixels, made at the offset within a
    // pixel where the text's corner falls.
    const bool moved = t.type() <= QTransform::TxScale && std::abs(t.m11() - scale) < 1e-9 &&
                       std::abs(t.m22() - scale) < 1e-9 && !p.viewTransformEnabled();
    QPoint at;
    QPointF phase(0, 0);
    if (moved) {
        const QPointF corner = t.map(bounds.topLeft());
        const QPointF whole(std::floor(corner.x()), std::floor(corner.y()));
        phase = (corner - whole) * PHASES;
        phase = QPointF(std::round(phase.x()), std::round(phase.y())) / PHASES;
        at = whole.toPoint() - QPoint(TEXT_MARGIN, TEXT_MARGIN);
    }
    const QString key =
        QString::fromStdString(c.text) + QChar(0x1f) + QString::fromStdString(c.font) +
        QChar(0x1f) + QString::fromStdString(c.pattern) + QChar(0x1f) + QString::number(c.size) +
        QChar(0x1f) + QString::number(c.box_width) + QLatin1Char(c.centre ? 'c' : 'l') +
        QStringLiteral("%1,%2;%3,%4,%5,%6;%7,%8,%9")
            .arg(c.box.x)
            .arg(c.box.y)
            .arg(where.x() - bounds.x())
            .arg(where.y() - bounds.y())
            .arg(where.width())
            .arg(where.height())
            .arg(scale)
            .arg(phase.x())
            .arg(phase.y());
    // The white and the pattern are kept apart and drawn one over the other, as two fills
    // through the glyphs would be: at an opacity below 1 the white shows through the pattern.
    const QImage* layers[2];
    for (int layer = 0; layer < 2; ++layer) {
        const RasterKey rkey{key + QLatin1Char(layer == 0 ? 'w' : 'p'), 0, size, {}};
        const QImage* img = pattern_texts_.find(rkey);
        if (!img) {
            QImage raster(size, QImage::Format_ARGB32_Premultiplied);
            raster.fill(Qt::transparent);
            {
                QPainter rp(&raster);
                rp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
                rp.setTransform(
                    QTransform::fromTranslate(-bounds.x(), -bounds.y()) *
                    QTransform::fromScale(scale, scale) *
                    QTransform::fromTranslate(TEXT_MARGIN + phase.x(), TEXT_MARGIN + phase.y()));
                rp.setClipPath(path);
                if (layer == 0)
                    rp.fillRect(where, Qt::white);
                else
                    art_->draw(rp, c.pattern, where, {}, true);
            }
            img = &pattern_texts_.insert(rkey, std::move(raster));
        }
        layers[layer] = img;
    }
    if (moved) {
        for (const QImage* img : layers) blit(p, at, *img);
        return;
    }
    const QRectF rect(bounds.topLeft() - QPointF(TEXT_MARGIN, TEXT_MARGIN) / scale,
                      QSizeF(size) / scale);
    const bool antialiased = p.testRenderHint(QPainter::Antialiasing);
    if (antialiased) p.setRenderHint(QPainter::Antialiasing, false);
    for (const QImage* img : layers) draw_in_bands(p, rect, *img);
    if (antialiased) p.setRenderHint(QPainter::Antialiasing, true);
}

void ScenePainter::draw_content(QPainter& p, const tavik::Node& node, Frame& frame) {
    struct Visitor {
        ScenePainter& self;
        QPainter& p;
        const Frame& frame;
        void operator()(const tavik::NoContent&) const {}
        void operator()(const tavik::FrameContent&) const {}
        void operator()(const tavik::FillContent& c) const {
            DirectPixels::settle(p);
            p.fillRect(QRectF(0, 0, c.size.w, c.size.h), QColor::fromRgba(c.argb));
        }
        void operator()(const tavik::ArtContent& c) const {
            self.art_->draw(p, c.name, QRectF(0, 0, c.size.w, c.size.h));
        }
        void operator()(const tavik::ImageContent& c) const {
            const auto* img = dynamic_cast<const PicturePixels*>(c.image.get());
            if (!img || img->pixels().isNull()) return;
            draw_picture(p, QRectF(0, 0, c.image->width(), c.image->height()), img->pixels(),
                         img->half_pixels(), frame.half_reach);
        }
        void operator()(const tavik::VideoContent& c) const {
            const auto* video = dynamic_cast<const VideoPicture*>(c.stream.get());
            if (!video) return;
            const QImage frame = video->current_image();
            if (frame.isNull()) return;
            DirectPixels::settle(p);
            p.drawImage(QRectF(0, 0, c.size.w, c.size.h), frame);
        }
        void operator()(const tavik::TextContent& c) const {
            if (c.text.empty()) return;
            const TextShapes& shapes = self.shapes(c);
            const QPainterPath path = shapes.outline.translated(c.box.x, c.box.y);
            const QColor colour = QColor::fromRgb(c.rgb & 0xFFFFFF);
            if (c.pattern.empty()) {
                DirectPixels::settle(p);
                p.fillPath(path, colour);
            } else if (!path.isEmpty()) {
                self.draw_pattern_text(p, c, path);
            }
            // Glyphs without outlines (colour emoji) show as their font draws them, pattern or not.
            if (shapes.pictures.isEmpty()) return;
            DirectPixels::settle(p);
            p.setPen(colour);
            for (const QGlyphRun& run : shapes.pictures)
                p.drawGlyphRun(QPointF(c.box.x, c.box.y), run);
        }
    };
    std::visit(Visitor{*this, p, frame}, node.content);
}

}  // namespace tavik::qt
