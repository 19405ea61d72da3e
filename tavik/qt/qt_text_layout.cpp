#include "tavik/qt/qt_text_layout.h"

#include "tavik/qt/fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <cmath>

namespace tavik::qt {

namespace {

// Emoji the caption font lacks come from the colour font before any other: DejaVu Sans, which
// the fallback would otherwise reach first, draws the common smileys as plain outlines.
const QString COLOUR_EMOJI = QStringLiteral("Noto Color Emoji");

}  // namespace

QFont font_for(const std::string& family, double size, bool bold) {
    // The engine's own font names map to fonts chosen explicitly (tavik/qt/fonts.h).
    if (std::optional<QFont> mapped = mapped_font(family, size, bold)) {
        mapped->setFamilies(mapped->families() << COLOUR_EMOJI);
        return *mapped;
    }
    const QString name = QString::fromStdString(family);
    QFont f;
    QStringList families;
    if (!name.isEmpty()) families << name;
    families << QStringLiteral("Liberation Sans") << QStringLiteral("Noto Sans") << COLOUR_EMOJI
             << QStringLiteral("DejaVu Sans");
    f.setFamilies(families);
    // Stage units are pixels of the 800x480 stage; layouts must not depend on the screen's DPI.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    if (name.contains(QLatin1String("Black"), Qt::CaseInsensitive) &&
        !QFontDatabase::hasFamily(name))
        f.setWeight(QFont::Black);
    else if (bold)
        f.setWeight(QFont::Bold);
    // Unhinted metrics keep positions the same at every scale the stage is drawn at.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

namespace {

// Line breaks of the text become the layout's line separators (same UTF-16 length).
QString layout_string(const QString& text) {
    QString s = text;
    s.replace(QLatin1String("\r\n"), QString(QLatin1Char(' ')) + QChar(QChar::LineSeparator));
    for (QChar& c : s)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QChar::LineSeparator;
    return s;
}

// Lays out into `layout`; returns the height of all lines. With `max_height` > 0, no line
// starts at or below it (the first line always stands).
double do_layout(QTextLayout& layout, const QString& text, const QFont& font, double box_width,
                 bool centre, double max_height = 0) {
    layout.setText(layout_string(text));
    layout.setFont(font);
    QTextOption opt;
    opt.setWrapMode(box_width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                  : QTextOption::NoWrap);
    opt.setUseDesignMetrics(true);
    layout.setTextOption(opt);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    double y = 0;
    while (max_height <= 0 || y == 0 || y < max_height) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        if (box_width > 0)
            line.setLineWidth(box_width);
        else
            line.setLineWidth(1e7);
        double x = 0;
        if (centre && box_width > 0) x = (box_width - line.naturalTextWidth()) / 2;
        line.setPosition(QPointF(x, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

}  // namespace

tavik::TextLayout lay_out_text(const std::string& utf8, const QFont& font, double box_width,
                               bool centre, double max_height) {
    const QString text = QString::fromStdString(utf8);
    QTextLayout layout;
    const double height = do_layout(layout, text, font, box_width, centre, max_height);
    const QFontMetricsF fm(font);

    tavik::TextLayout out;
    double widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    out.box = {0, 0, box_width > 0 ? box_width : widest, height};
    if (layout.lineCount() == 0) return out;

    // Graphemes line by line, up to the end of the last line laid out.
    const QTextLine last_line = layout.lineAt(layout.lineCount() - 1);
    const int laid_out = last_line.textStart() + last_line.textLength();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    std::size_t byte = 0;
    int start = 0;
    int line_index = 0;
    while (start < laid_out) {
        int end = graphemes.toNextBoundary();
        if (end <= start) end = start + 1;
        const QString piece = text.mid(start, end - start);
        tavik::GlyphBox g;
        g.text = piece.toStdString();
        g.byte_offset = byte;
        g.byte_length = g.text.size();
        byte += g.byte_length;
        while (line_index + 1 < layout.lineCount() &&
               layout.lineAt(line_index + 1).textStart() <= start)
            ++line_index;
        const QTextLine line = layout.lineAt(line_index);
        g.line = line_index;
        const double x1 = line.cursorToX(start), x2 = line.cursorToX(end);
        const double left = std::min(x1, x2);
        g.advance = {left, line.y(), std::abs(x2 - x1), line.height()};
        if (!piece.trimmed().isEmpty()) {
            const QRectF ink =
                fm.tightBoundingRect(piece).translated(left, line.y() + line.ascent());
            g.ink = {ink.x(), ink.y(), ink.width(), ink.height()};
            out.ink = out.ink.united(g.ink);
        } else {
            g.ink = {left, line.y() + line.ascent(), 0, 0};
        }
        out.glyphs.push_back(std::move(g));
        start = end;
    }
    return out;
}

namespace {

// Whether a font draws its glyphs as pictures (colour bitmaps or colour layers). Such glyphs
// have no outline, and asking for one spoils the font engine's cached bitmap for that glyph,
// so they are never asked. Known per family: the tables are large to fetch.
bool is_colour_font(const QRawFont& raw) {
    static QMutex mutex;
    static QHash<QString, bool> known;
    const QString key = raw.familyName() + QChar(0x1f) + raw.styleName();
    const QMutexLocker lock(&mutex);
    if (auto it = known.constFind(key); it != known.constEnd()) return it.value();
    bool colour = false;
    for (const char* table : {"CBDT", "sbix", "COLR", "SVG "})
        colour = colour || !raw.fontTable(table).isEmpty();
    known.insert(key, colour);
    return colour;
}

}  // namespace

TextShapes text_shapes(const std::string& utf8, const QFont& font, double box_width, bool centre) {
    const QString text = QString::fromStdString(utf8);
    QTextLayout layout;
    do_layout(layout, text, font, box_width, centre);
    TextShapes shapes;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        if (is_colour_font(raw)) {
            shapes.pictures << run;
            continue;
        }
        const auto glyphs = run.glyphIndexes();
        const auto positions = run.positions();
        for (int i = 0; i < glyphs.size(); ++i)
            shapes.outline.addPath(raw.pathForGlyph(glyphs[i]).translated(positions[i]));
    }
    return shapes;
}

}  // namespace tavik::qt
