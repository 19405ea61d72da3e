// The editor's own controls: picture buttons drawn from our SVG art (sharp at any scale of the
// stage), plain panels, and the colour picker of the caption and theme pages.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QString>
#include <QVector>
#include <functional>

class QSvgRenderer;

namespace vimbrel::editor {

// Makes `w` a named child of `parent` at (x, y, width, height) in the parent's stage units.
template <class W>
W* place(W* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(x, y, width, height);
    return w;
}

// A button with a picture from art/ and a caption under it; Enter and Space press it. A button
// can be dimmed (`set_dimmed`): it still takes clicks (the handler decides what they do) but
// looks inactive, as the effect icons do while the slide is empty.
class IconButton : public QAbstractButton {
    Q_OBJECT
  public:
    IconButton(const QString& art, const QString& caption, const QString& accessible,
               QWidget* parent);
    void set_dimmed(bool dimmed);
    bool dimmed() const { return dimmed_; }
    QSize sizeHint() const override { return {56, 56}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

  private:
    QSvgRenderer* art_ = nullptr;
    bool dimmed_ = false;
};

// An IconButton placed as `place` does, 56 by 56 units unless told otherwise.
inline IconButton* place_icon(QWidget* parent, const char* name, const char* art,
                              const QString& caption, const QString& accessible, int x, int y,
                              int w = 56, int h = 56) {
    return place(new IconButton(art, caption, accessible, parent), name, x, y, w, h);
}

// A plain panel with a rounded background of `fill` (transparent when invalid).
class Panel : public QFrame {
    Q_OBJECT
  public:
    explicit Panel(QWidget* parent, QColor fill = QColor(24, 33, 43, 235), int radius = 10);
    void set_fill(QColor fill);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QColor fill_;
    int radius_;
};

// A colour picker: a swatch button showing the chosen colour; pressing it opens the palette of
// the 32 colours (8 columns, 4 rows) over the stage; a swatch picks its colour and closes it.
class ColorPicker : public QAbstractButton {
    Q_OBJECT
  public:
    static const QVector<QRgb>& palette_colours();

    // The palette is made on `stage`, named after the picker with "_palette".
    ColorPicker(const char* name, QWidget* stage, QWidget* parent);
    QRgb selected() const { return selected_; }
    void set_selected(QRgb rgb);
    QWidget* palette() const { return palette_; }

  signals:
    void picked(QRgb rgb);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void open_palette();
    QWidget* palette_;
    QRgb selected_ = 0x000000;
};

// The 800x480 stage of controls. Tab and Shift+Tab move over the controls that `accept` takes
// (those a user can see and reach now), in the order the controls were made.
class StageRoot : public QWidget {
    Q_OBJECT
  public:
    explicit StageRoot(std::function<bool(QWidget*)> accept) : accept_(std::move(accept)) {}

  protected:
    bool focusNextPrevChild(bool next) override;

  private:
    std::function<bool(QWidget*)> accept_;
};

}  // namespace vimbrel::editor
