// Text layout shared by the host (glyph boxes for the engine) and the renderer (glyph outlines),
// so a text drawn on the stage stands exactly where the engine measured it.
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPainterPath>
#include <string>

#include "tavik/host.h"

namespace tavik::qt {

// The font for a family and a size in stage units (pixels at 800x480). A family that is not
// installed falls back to a metric-compatible sans; a "Black" family asks for the heaviest weight.
QFont font_for(const std::string& family, double size, bool bold = false);

// Lines wrapped at words in `box_width` (0 = one line, no wrapping), centred when asked, in the
// field's coordinates with the top-left at (0, 0). One glyph box per character (grapheme).
// With `max_height` > 0 no line starts at or below it, and the glyphs end with the last line.
tavik::TextLayout lay_out_text(const std::string& utf8, const QFont& font, double box_width,
                               bool centre, double max_height = 0);

// A text as the renderer draws it, in the same layout: the outlines of its glyphs, filled with
// the text's colour or pattern, and the glyphs without an outline that still show (colour
// emoji are pictures in their font), drawn as their font draws them.
struct TextShapes {
    QPainterPath outline;
    QList<QGlyphRun> pictures;
};
TextShapes text_shapes(const std::string& utf8, const QFont& font, double box_width, bool centre);

}  // namespace tavik::qt
