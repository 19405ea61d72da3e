/*
 * Draws the word "Caption" in one of the caption patterns as a 250x60 picture. The host's layout
 * gives the text its box and ink, a throwaway node tree holds it, and SetPattern acts on it
 * through a TextAnim before the painter renders the tree.
 */
#include "editor/slide/pattern_sample.h"

#include <QImage>
#include <QPainter>

#include "tavik/player_helper.h"
#include "tavik/qt/render/scene_painter.h"
#include "tavik/text_anim.h"

namespace vimbrel::editor {

QPixmap draw_pattern_sample(tavik::qt::QtHost& host, tavik::Clock& clock, int pattern) {
    // The sample word laid out by the host and filled by the engine's own pattern fill.
    constexpr int W = 250, H = 60, SCALE = 3;
    tavik::TextContent text;
    text.text = "Caption";
    text.font = "Arial Black";
    text.size = 40;
    text.rgb = 0xFFFFFF;
    tavik::TextLayout layout = host.layout_text(text.text, {text.font, text.size, false}, 0, false);
    text.box = layout.box;
    text.ink = layout.ink;
    auto root = tavik::Node::make("sample");
    auto field = tavik::Node::make("caption_sample", text);
    // Subtracting box.x centres the box itself: one 150 wide that starts at 4 gives x = 50 - 4 =
    // 46.
    field->x = (W - layout.box.w) / 2 - layout.box.x;
    field->y = (H - layout.box.h) / 2 - layout.box.y;
    root->add_child(field);
    tavik::TextAnim anim(clock, field, layout);
    tavik::PlayerHelper::SetPattern(anim, pattern);
    QImage image(W * SCALE, H * SCALE, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        tavik::qt::ScenePainter painter(&host.art_cache());
        painter.paint(p, *root, QRectF(0, 0, 800 * SCALE, 480 * SCALE));
    }
    // Set only after painting, since a painter opened on the image would otherwise scale by 3
    // again.
    image.setDevicePixelRatio(SCALE);
    return QPixmap::fromImage(image);
}

}  // namespace vimbrel::editor
