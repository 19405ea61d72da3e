// Text layout shared by the host (glyph boxes for the engine) and the renderer (glyph outlines),
// so a text drawn on the stage stands exactly where the engine measured it.
#pragma once

#include <QFont>
#include <QPainterPath>
#include <string>

#include "tavik/host.h"

namespace tavik::qt {

// The font for a family and a size in stage units (pixels at 800x480). A family that is not
// installed falls back to a metric-compatible sans; a "Black" family asks for the heaviest weight.
QFont font_for(const std::string& family, double size, bool bold = false);

// Lines wrapped at words in `box_width` (0 = one line, no wrapping), centred when asked, in the
// field's coordinates with the top-left at (0, 0). One glyph box per character (grapheme).
tavik::TextLayout lay_out_text(const std::string& utf8, const QFont& font, double box_width,
                               bool centre);

// The outlines of the same text in the same layout.
QPainterPath text_outline(const std::string& utf8, const QFont& font, double box_width,
                          bool centre);

}  // namespace tavik::qt
