/*
 * Walks a node tree depth first and draws it with QPainter. paint() sets up the mapping from stage
 * to device pixels, then draw_node() accumulates transform and opacity and picks draw_subtree()
 * for direct drawing or draw_layered() for nodes with a colour matrix or blur. The layered path
 * calls back into draw_subtree() on a temporary image, so layers can nest. Transform and opacity
 * are set outright at each node, so they always carry the full product from the root. Text
 * outlines stay cached in the painter between frames.
 */
#include "tavik/qt/scene_painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "tavik/qt/art_cache.h"
#include "tavik/qt/qt_image.h"
#include "tavik/qt/qt_text_layout.h"
#include "tavik/qt/qt_video.h"

namespace tavik::qt {

namespace {

// Distance of the eye from the stage, in stage units: a 55 degree field of view across the
// 800-unit stage.
constexpr double FOCAL_LENGTH = 400.0 / 0.5205671505;  // 400 / tan(27.5 degrees)

QRectF qrect(const tavik::Rect& r) {
    return QRectF(r.x, r.y, r.w, r.h);
}

}  // namespace

// Handed down the recursion by reference. A layer works on a copy whose clip is in the layer's own
// pixels; the scale stays, since a layer pixel is as large as a device pixel.
struct ScenePainter::Frame {
    double stage_scale = 1;  // device pixels per stage unit
    QRect clip;              // device pixels that may change
};

// The cache is not owned: one passed in must outlive the painter.
ScenePainter::ScenePainter(ArtCache* art) : art_(art ? art : &ArtCache::shared()) {}

QTransform ScenePainter::local_transform(const tavik::Node& node) {
    const tavik::Transform t = node.local_transform();
    if (node.rotation_y == 0) return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty);
    // The turn is about the vertical axis through the node's origin: a point u units right of
    // the origin (after scale and rotation) moves to u cos(a) across and u sin(a) deep, and is
    // projected towards the eye, which looks at the stage's centre. The projection is done in
    // the parent's coordinates, so the centre and the focal length are mapped into them.
    double cx = 400, cy = 240, f = FOCAL_LENGTH;
    // A parent scaled by 2 halves the focal length, so depth looks the same on the stage whatever
    // units the parent uses.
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
    // Qt divides by the third column, here 1 + u sin(a) / f. With cx = tx = 400 and a 30 degree
    // turn, u = 100 goes 50 deep and lands at 400 + 86.6 / 1.065 = 481.3.
    const QTransform turn(cs + cx * sn / f, cy * sn / f, sn / f,  //
                          0, 1, 0,                                //
                          t.tx, t.ty, 1);
    // Shape applies first and carries no translation; with it, the turn would be about the
    // parent's origin instead of the node's.
    return shape * turn;
}

void ScenePainter::paint(QPainter& p, const tavik::Node& root, const QRectF& target) {
    if (target.isEmpty()) return;
    p.save();
    p.setClipRect(target, Qt::IntersectClip);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                     QPainter::TextAntialiasing);
    // The painter's existing transform has to be part of the base, because draw_subtree() replaces
    // the world transform rather than adding to it.
    const QTransform base =
        QTransform::fromScale(target.width() / tavik::STAGE_W, target.height() / tavik::STAGE_H) *
        QTransform::fromTranslate(target.x(), target.y()) * p.worldTransform();
    Frame frame;
    // The geometric mean of both scales: a stage stretched 2 by 1 gives 1.41.
    frame.stage_scale = std::sqrt(std::abs(base.determinant()));
    QRect device(0, 0, p.device()->width(), p.device()->height());
    frame.clip =
        base.mapRect(QRectF(0, 0, tavik::STAGE_W, tavik::STAGE_H)).toAlignedRect() & device;
    draw_node(p, root, base, 1.0, frame);
    p.restore();
}

QImage ScenePainter::render(const tavik::Node& root, QSize size) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    paint(p, root, QRectF(QPointF(0, 0), QSizeF(size)));
    return img;
}

// Each call starts with an empty outline cache; keep a ScenePainter to draw many frames.
QImage render_stage(const tavik::Stage& stage, QSize size) {
    ScenePainter painter;
    return painter.render(*stage.root(), size);
}

void ScenePainter::draw_node(QPainter& p, const tavik::Node& node, const QTransform& parent_world,
                             double parent_opacity, Frame& frame) {
    if (!node.visible) return;
    // Clamping keeps a child from being more opaque than its parent: 0.5 under 0.5 gives 0.25. At
    // 0 the whole subtree is skipped.
    const double opacity = parent_opacity * std::clamp(node.alpha, 0.0, 1.0);
    if (opacity <= 0.0) return;
    const QTransform world = local_transform(node) * parent_world;
    if (!world.isInvertible()) return;  // flattened to nothing (a scale of 0)
    if (!node.color.is_identity() || node.blur_x > 0 || node.blur_y > 0)
        draw_layered(p, node, world, opacity, frame);
    else
        draw_subtree(p, node, world, opacity, frame);
}

// Content goes below the children, and later children cover earlier ones.
void ScenePainter::draw_subtree(QPainter& p, const tavik::Node& node, const QTransform& world,
                                double opacity, Frame& frame) {
    p.setWorldTransform(world);
    p.setOpacity(opacity);
    draw_content(p, node, frame);
    for (const auto& child : node.children()) draw_node(p, *child, world, opacity, frame);
}

void ScenePainter::draw_layered(QPainter& p, const tavik::Node& node, const QTransform& world,
                                double opacity, Frame& frame) {
    const tavik::Rect bounds = node.content_bounds();
    if (bounds.w <= 0 && bounds.h <= 0) return;
    // Half the blur width in device pixels: blur_x 10 at scale 2 gives radius 10, a box of 21
    // pixels. Widths under one device pixel round to no blur.
    const int rx = static_cast<int>(std::lround(node.blur_x * frame.stage_scale / 2));
    const int ry = static_cast<int>(std::lround(node.blur_y * frame.stage_scale / 2));
    // Content just outside the visible area still blurs into it.
    const QRect reach = frame.clip.adjusted(-rx, -ry, rx, ry);
    const QRect area = world.mapRect(qrect(bounds)).toAlignedRect().adjusted(-1, -1, 1, 1) & reach;
    if (area.isEmpty()) return;

    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        // The block ends this painter before the effects below write the layer's pixels directly.
        QPainter lp(&layer);
        lp.setRenderHints(p.renderHints());
        Frame inner = frame;
        inner.clip = QRect(QPoint(0, 0), area.size());
        // The shift comes after the world transform, so it is in device pixels. Opacity starts at
        // 1 here and is applied once to the finished layer, so overlapping parts do not show
        // through each other.
        draw_subtree(lp, node, world * QTransform::fromTranslate(-area.x(), -area.y()), 1.0, inner);
    }
    if (!node.color.is_identity()) apply_color_matrix(layer, node.color);
    if (rx > 0 || ry > 0) box_blur(layer, rx, ry);

    p.save();
    // The layer is already in device pixels, so it is placed untransformed at the corner it was
    // cut from.
    p.setWorldTransform(QTransform());
    p.setOpacity(opacity);
    p.drawImage(area.topLeft(), layer);
    p.restore();
}

const QPainterPath& ScenePainter::outline(const tavik::TextContent& t) {
    // The separator keeps neighbouring fields from running together. Colour and pattern are left
    // out, as they do not change the path.
    const QString key = QString::fromStdString(t.text) + QChar(0x1f) +
                        QString::fromStdString(t.font) + QChar(0x1f) + QString::number(t.size) +
                        QChar(0x1f) + QString::number(t.box_width) +
                        QLatin1Char(t.centre ? 'c' : 'l');
    auto it = outlines_.find(key);
    if (it != outlines_.end()) return it.value();
    // Emptied before the insert, so the returned reference stays valid, but only until the next
    // call may change the table.
    if (outlines_.size() > 2000) outlines_.clear();
    return outlines_
        .insert(key, text_outline(t.text, font_for(t.font, t.size), t.box_width, t.centre))
        .value();
}

void ScenePainter::draw_content(QPainter& p, const tavik::Node& node, Frame& /*frame*/) {
    struct Visitor {
        ScenePainter& self;
        QPainter& p;
        void operator()(const tavik::NoContent&) const {}
        void operator()(const tavik::FrameContent&) const {}
        void operator()(const tavik::FillContent& c) const {
            p.fillRect(QRectF(0, 0, c.size.w, c.size.h), QColor::fromRgba(c.argb));
        }
        void operator()(const tavik::ArtContent& c) const {
            self.art_->draw(p, c.name, QRectF(0, 0, c.size.w, c.size.h));
        }
        void operator()(const tavik::ImageContent& c) const {
            const auto* img = dynamic_cast<const QtImage*>(c.image.get());
            if (!img || img->pixels().isNull()) return;
            p.drawImage(QRectF(0, 0, img->width(), img->height()), img->pixels());
        }
        void operator()(const tavik::VideoContent& c) const {
            const auto* video = dynamic_cast<const QtVideoStream*>(c.stream.get());
            if (!video) return;
            const QImage frame = video->current_image();
            if (!frame.isNull()) p.drawImage(QRectF(0, 0, c.size.w, c.size.h), frame);
        }
        void operator()(const tavik::TextContent& c) const {
            if (c.text.empty()) return;
            const QPainterPath path = self.outline(c).translated(c.box.x, c.box.y);
            if (c.pattern.empty()) {
                p.fillPath(path, QColor::fromRgb(c.rgb & 0xFFFFFF));
                return;
            }
            // The pattern over opaque white, seen through the glyphs only.
            QRectF where = qrect(c.pattern_rect);
            // Falls back from the pattern's rectangle to the ink box, then to the glyphs' own
            // bounds.
            if (where.isEmpty()) where = c.ink.empty() ? path.boundingRect() : qrect(c.ink);
            p.save();
            // Intersecting keeps the stage clip from paint(); the restore stops the glyph clip
            // from reaching later nodes.
            p.setClipPath(path, Qt::IntersectClip);
            p.fillRect(where, Qt::white);
            self.art_->draw(p, c.pattern, where);
            p.restore();
        }
    };
    std::visit(Visitor{*this, p}, node.content);
}

// Each output channel is a row of five: factors for straight r, g, b, a and an offset in 0 to 255
// units. A red row of 0.5, 0, 0, 0, 20 turns 200 into 120.
void apply_color_matrix(QImage& img, const tavik::ColorMatrix& cm) {
    if (img.format() != QImage::Format_ARGB32_Premultiplied)
        img.convertTo(QImage::Format_ARGB32_Premultiplied);
    const auto& m = cm.m;
    // With alpha unchanged, transparent pixels can be skipped; otherwise an alpha offset could
    // make them visible.
    const bool alpha_kept = m[15] == 0 && m[16] == 0 && m[17] == 0 && m[18] == 1 && m[19] == 0;
    auto clamp255 = [](double v) { return static_cast<int>(std::clamp(v, 0.0, 255.0) + 0.5); };
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = row[x];
            if (alpha_kept && qAlpha(px) == 0) continue;
            const QRgb u = qUnpremultiply(px);
            const double r = qRed(u), g = qGreen(u), b = qBlue(u), a = qAlpha(u);
            const int r2 = clamp255(m[0] * r + m[1] * g + m[2] * b + m[3] * a + m[4]);
            const int g2 = clamp255(m[5] * r + m[6] * g + m[7] * b + m[8] * a + m[9]);
            const int b2 = clamp255(m[10] * r + m[11] * g + m[12] * b + m[13] * a + m[14]);
            const int a2 = alpha_kept
                               ? qAlpha(u)
                               : clamp255(m[15] * r + m[16] * g + m[17] * b + m[18] * a + m[19]);
            row[x] = qPremultiply(qRgba(r2, g2, b2, a2));
        }
    }
}

namespace {

// One box-blur pass over `n` pixels spaced `stride` apart: each becomes the mean of the 2r+1
// around it, pixels beyond the ends counting as transparent.
void blur_run(QRgb* px, int n, int stride, int r, std::vector<QRgb>& tmp) {
    tmp.resize(n);
    // Reads come from a copy, since writing in place would feed blurred pixels into later sums.
    for (int i = 0; i < n; ++i) tmp[i] = px[i * stride];
    const int window = 2 * r + 1;
    int sa = 0, sr = 0, sg = 0, sb = 0;
    auto add = [&](int i, int sign) {
        if (i < 0 || i >= n) return;
        const QRgb v = tmp[i];
        sa += sign * qAlpha(v);
        sr += sign * qRed(v);
        sg += sign * qGreen(v);
        sb += sign * qBlue(v);
    };
    // Loads all but the last pixel of the first window; the loop adds one and drops one per step,
    // so cost does not grow with r. Alphas 0, 255, 0 at r = 1 become 85, 85, 85.
    for (int i = -r; i < r; ++i) add(i, 1);
    for (int i = 0; i < n; ++i) {
        add(i + r, 1);
        px[i * stride] = qRgba(sr / window, sg / window, sb / window, sa / window);
        add(i - r, -1);
    }
}

}  // namespace

void box_blur(QImage& img, int radius_x, int radius_y) {
    if (img.format() != QImage::Format_ARGB32_Premultiplied)
        img.convertTo(QImage::Format_ARGB32_Premultiplied);
    const int w = img.width(), h = img.height();
    if (w == 0 || h == 0) return;
    auto* bits = reinterpret_cast<QRgb*>(img.bits());
    // Counted in pixels from the row's byte length, which need not equal the width.
    const int stride = static_cast<int>(img.bytesPerLine() / 4);
    std::vector<QRgb> tmp;
    if (radius_x > 0)
        for (int y = 0; y < h; ++y) blur_run(bits + y * stride, w, 1, radius_x, tmp);
    // The vertical pass reads the horizontal pass's result, which together average a full
    // rectangle.
    if (radius_y > 0)
        for (int x = 0; x < w; ++x) blur_run(bits + x, h, stride, radius_y, tmp);
}

}  // namespace tavik::qt
