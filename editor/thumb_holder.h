// The thumb holder's media: the picture (decoded once at the size that covers the 400x240
// window, never at full size) or a video's first picture, placed by the fit, fill and alignment
// rule. The holder widget clips what lies outside its window.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QWidget>

#include "tavik/host.h"

namespace vimbrel::editor {

// Where a picture of `natural` size lies in a window of `window` size: fitted inside it
// (`fit` true) or covering it, then aligned on each axis by -1 (left/top), 0 (centre) or 1
// (right/bottom); an axis on which the picture is smaller than the window is always centred.
QRectF scale_to_holder(QSizeF natural, QSizeF window, bool fit);
QRectF align_in_holder(QRectF placed, QSizeF window, double align_x, double align_y);

// The picture on top of the holder's background.
class HolderPicture : public QWidget {
    Q_OBJECT
  public:
    HolderPicture(QImage pixels, QSize natural, QWidget* holder);
    QSize natural() const { return natural_; }
    // Its place in the holder's window, in stage units.
    QRectF place() const { return place_; }
    void set_place(QRectF r);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QImage pixels_;
    QSize natural_;
    QRectF place_;
};

// A video's display: the stream's latest picture, stretched to the holder's window.
class HolderVideo : public QWidget {
    Q_OBJECT
  public:
    HolderVideo(tavik::VideoStreamPtr stream, QWidget* holder);
    ~HolderVideo() override;
    const tavik::VideoStreamPtr& stream() const { return stream_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    tavik::VideoStreamPtr stream_;
};

}  // namespace vimbrel::editor
