/*
 * Paints the editor's buttons, panels and colour swatches with QPainter, and moves the keyboard
 * focus over the stage. The setters store a value and call update(), and the paint handlers read
 * it together with Qt's own down, focus and enabled flags; orange stands for focus or a press.
 * ColorPicker joins several of these classes: it fills a hidden Panel with Swatch buttons, and a
 * click on one stores the colour, hides the panel and emits picked.
 */
#include "editor/controls.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include "art/art_resources.h"

namespace vimbrel::editor {

IconButton::IconButton(const QString& art, const QString& caption, const QString& accessible,
                       QWidget* parent)
    : QAbstractButton(parent) {
    setText(caption);
    setAccessibleName(accessible);
    setToolTip(accessible);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    const QString path = art_resource_path(art);
    // The button owns the renderer as its QObject parent. Without a resource path art_ stays null,
    // and painting falls back on the text.
    if (!path.isEmpty()) art_ = new QSvgRenderer(path, this);
}

void IconButton::set_dimmed(bool dimmed) {
    if (dimmed_ == dimmed) return;
    dimmed_ = dimmed;
    update();
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool quiet = dimmed_ || !isEnabled();
    // One unit is kept free on each side so that the 2-unit focus outline is not cut off at the
    // widget's edge.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The shape alone chooses the layout: 200 by 56 is a row button, since 200 is at least 112,
    // while 56 by 56 takes the icon layout below.
    if (width() >= 2 * height()) {  // a row button: picture on the left, caption beside it
        p.setPen(
            QPen(hasFocus() ? QColor(247, 158, 0) : QColor(255, 255, 255, 50), hasFocus() ? 2 : 1));
        p.setBrush(isDown() ? QColor(247, 158, 0, 90) : QColor(255, 255, 255, 18));
        p.drawRoundedRect(r, 8, 8);
        // Set after the frame is drawn, so only the picture and the caption fade.
        p.setOpacity(quiet ? 0.4 : 1.0);
        const QRectF art_box(r.x() + 4, r.y() + 4, r.height() - 8, r.height() - 8);
        if (art_) art_->render(&p, art_box);
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(16);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(r.adjusted(r.height() + 4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
        return;
    }
    const int caption_h = text().isEmpty() ? 0 : 14;
    QRectF art_box(r.x(), r.y(), r.width(), r.height() - caption_h);
    const double side = std::min(art_box.width(), art_box.height());
    // The largest square that fits above the caption, centred across and kept at the top. A
    // captioned 56 by 56 button has r of 54 by 54, leaves 54 by 40 for the picture, and gets a
    // 40-unit square at (8, 1).
    art_box = QRectF(art_box.center().x() - side / 2, art_box.y(), side, side);
    if (isDown() || hasFocus()) {
        // A pen of width 0 still draws, as a one-pixel line, so a pressed button without focus has
        // a thin outline.
        p.setPen(QPen(QColor(247, 158, 0), hasFocus() ? 2 : 0));
        p.setBrush(isDown() ? QColor(247, 158, 0, 90) : Qt::NoBrush);
        p.drawRoundedRect(art_box.adjusted(1, 1, -1, -1), 8, 8);
    }
    p.setOpacity(quiet ? 0.4 : 1.0);
    if (art_) art_->render(&p, art_box.adjusted(2, 2, -2, -2));
    if (caption_h) {
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(width() < 50 ? 9 : 11);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        // Widening by 6 on both sides keeps the caption centred and gives a long one all the
        // widget's width before it is clipped.
        p.drawText(QRectF(r.x() - 6, r.bottom() - caption_h, r.width() + 12, caption_h),
                   Qt::AlignCenter, text());
    } else if (!art_) {
        // With neither caption nor picture the button would be blank, so it shows its accessible
        // name.
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, accessibleName());
    }
}

void IconButton::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // animateClick shows the press and releases it a moment later, so clicked is emitted after
        // this handler has returned.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

Panel::Panel(QWidget* parent, QColor fill, int radius)
    : QFrame(parent), fill_(fill), radius_(radius) {}

void Panel::set_fill(QColor fill) {
    fill_ = fill;
    update();
}

void Panel::paintEvent(QPaintEvent*) {
    // A transparent panel draws no border either.
    if (!fill_.isValid() || fill_.alpha() == 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.setBrush(fill_);
    // The half-unit inset puts the 1-unit border wholly inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

const QVector<QRgb>& ColorPicker::palette_colours() {
    // Listed row by row, 8 to a row, as the picker lays them out: index 10, 0xFFF2CC, is the third
    // swatch of the second row.
    static const QVector<QRgb> colours = {
        0x000000, 0x444444, 0x666666, 0x999999, 0xCCCCCC, 0xEEEEEE, 0xF3F3F3, 0xFFFFFF,
        0xF4CCCC, 0xFCE5CD, 0xFFF2CC, 0xD9EAD3, 0xD0E0D3, 0xCFE2F3, 0xD9D2E9, 0xEAD1DC,
        0xFF0000, 0xFF9900, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0x9900FF, 0xFF00FF,
        0x660000, 0x783F04, 0x7F6000, 0x274E13, 0x0C343D, 0x073763, 0x20124D, 0x4C1130};
    return colours;
}

namespace {

// One swatch of the palette: 60 by 84 units, its colour's text inside a 7-unit padding.
class Swatch : public QAbstractButton {
  public:
    Swatch(QRgb rgb, QWidget* parent) : QAbstractButton(parent), rgb_(rgb) {
        // Padded to six digits, so 0x0000FF gives the text "0000FF" and the object name "c0000FF".
        const QString hex = QString("%1").arg(rgb, 6, 16, QLatin1Char('0')).toUpper();
        setObjectName("c" + hex);
        setText(hex);
        setAccessibleName("colour " + hex);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    QRgb rgb() const { return rgb_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgb(rgb_));
        if (hasFocus()) {
            p.setPen(QPen(QColor(247, 158, 0), 3));
            p.drawRect(rect().adjusted(1, 1, -2, -2));
        }
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(11);
        p.setFont(f);
        // Dark text on light colours and white on dark ones: yellow has a grey value of 215 and
        // gets black, pure blue has 39 and gets white.
        p.setPen(qGray(rgb_) > 128 ? Qt::black : Qt::white);
        p.drawText(rect().adjusted(7, 7, -7, -7), Qt::AlignBottom | Qt::AlignHCenter, text());
    }

  private:
    QRgb rgb_;
};

}  // namespace

ColorPicker::ColorPicker(const char* name, QWidget* stage, QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName(QString::fromLatin1(name));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName("colour");
    constexpr int W = 60, H = 84, GAP = 1, PAD = 1;
    // The palette is a child of the stage, so it can extend beyond the picker and is deleted with
    // the stage.
    palette_ = new Panel(stage, QColor(40, 40, 40, 250), 2);
    palette_->setObjectName(objectName() + "_palette");
    // With these sizes the palette is 489 by 341 units and ends at (644, 389), inside the 800x480
    // stage.
    palette_->setGeometry(155, 48, PAD * 2 + 8 * W + 7 * GAP, PAD * 2 + 4 * H + 3 * GAP);
    const auto& colours = palette_colours();
    for (int i = 0; i < colours.size(); ++i) {
        auto* s = new Swatch(colours[i], palette_);
        // Index 10 is column 2, row 1, which puts it at (123, 86).
        s->setGeometry(PAD + (i % 8) * (W + GAP), PAD + (i / 8) * (H + GAP), W, H);
        connect(s, &QAbstractButton::clicked, this, [this, s] {
            // The colour is stored and the palette hidden before picked is emitted, so a handler
            // already finds the new value in selected(). Calling set_selected from elsewhere emits
            // nothing.
            set_selected(s->rgb());
            palette_->hide();
            emit picked(s->rgb());
        });
    }
    palette_->hide();
    connect(this, &QAbstractButton::clicked, this, &ColorPicker::open_palette);
}

void ColorPicker::set_selected(QRgb rgb) {
    // Drops the alpha byte; with it, 0xFF336699 would be shown as eight digits instead of
    // "336699".
    selected_ = rgb & 0xFFFFFFu;
    setText(QString("%1").arg(selected_, 6, 16, QLatin1Char('0')).toUpper());
    update();
}

void ColorPicker::open_palette() {
    // Siblings stacked above the palette would otherwise cover it.
    palette_->raise();
    palette_->show();
}

void ColorPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(hasFocus() ? QColor(247, 158, 0) : QColor(255, 255, 255, 200), 2));
    p.setBrush(QColor::fromRgb(selected_));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

// Walks Qt's focus chain from the focused widget until a control qualifies. The chain also holds
// widgets that are outside the stage, hidden or focusable by click only, hence the tests. It gives
// up on coming back to the start or after 2000 steps, and then the focus stays where it was.
bool StageRoot::focusNextPrevChild(bool next) {
    QWidget* start = focusWidget() ? focusWidget() : this;
    QWidget* w = start;
    for (int guard = 0; guard < 2000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w == start) break;
        if (w != this && isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
            w->isVisibleTo(this) && accept_(w)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

}  // namespace vimbrel::editor
