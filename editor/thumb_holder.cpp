/*
 * Fits pictures and video frames into a thumbnail holder. scale_to_holder works out a size at the
 * origin, align_in_holder moves such a rectangle within the window, and the two widgets draw the
 * pixels. Both widgets let mouse events through to what lies beneath.
 */
#include "editor/thumb_holder.h"

#include <QPainter>

#include "tavik/qt/media/qt_video.h"

namespace vimbrel::editor {

QRectF scale_to_holder(QSizeF natural, QSizeF window, bool fit) {
    if (natural.isEmpty()) return {};
    const double ratio = natural.width() / natural.height();
    // A 1600x800 picture (ratio 2) in a 400x300 window is wide: fit gives 400x200, fill gives
    // 600x300, which overflows sideways.
    const bool wide = ratio > window.width() / window.height();
    // Wide and fit, or narrow and fill: the width decides; otherwise the height does.
    if (wide == fit) return {0, 0, window.width(), window.width() / ratio};
    return {0, 0, ratio * window.height(), window.height()};
}

namespace {

// Alignment counts only when the content fills or overflows the window. For size 500 in window
// 300, 0 gives -100, -1 gives 0 and 1 gives -200.
double align_axis(double window, double size, double align) {
    if (align == 0 || size < window) return (window - size) / 2;
    if (align == -1) return 0;
    return window - size;
}

}  // namespace

QRectF align_in_holder(QRectF placed, QSizeF window, double align_x, double align_y) {
    placed.moveTo(align_axis(window.width(), placed.width(), align_x),
                  align_axis(window.height(), placed.height(), align_y));
    return placed;
}

HolderPicture::HolderPicture(QImage pixels, QSize natural, QWidget* holder)
    : QWidget(holder), pixels_(std::move(pixels)), natural_(natural) {
    setObjectName("thumb_picture");
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HolderPicture::set_place(QRectF r) {
    place_ = r;
    // Rounded outwards, so the widget covers the whole of a fractional place.
    setGeometry(r.toAlignedRect());
    update();
}

void HolderPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Drawn at its exact place; the widget's whole-unit box only bounds it.
    const QRectF target = place_.translated(-QPointF(geometry().topLeft()));
    p.drawImage(target, pixels_);
}

HolderVideo::HolderVideo(tavik::VideoStreamPtr stream, QWidget* holder)
    : QWidget(holder), stream_(std::move(stream)) {
    setObjectName("thumb_video");
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

HolderVideo::~HolderVideo() {
    if (stream_) stream_->close();
}

void HolderVideo::paintEvent(QPaintEvent*) {
    // Also null when there is no stream, so one test covers both cases.
    auto* video = dynamic_cast<tavik::qt::QtVideoStream*>(stream_.get());
    if (!video) return;
    const QImage frame = video->current_image();
    if (frame.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), frame);
}

}  // namespace vimbrel::editor
