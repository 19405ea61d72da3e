#include "tavik/qt/render/stage_frame.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "tavik/qt/render/frame_memory.h"
#include "tavik/scene/stage.h"

namespace tavik::qt {

StageFrame::StageFrame(QSize size)
    // In memory advised to use huge pages, as the renderer's own frames: the blends of theme
    // objects touch rows a frame's width apart.
    : image_(large_image(size, QImage::Format_RGB32)), area_(stage_area(size)) {
    if (image_.isNull()) image_ = QImage(size, QImage::Format_RGB32);
    // The bands beside the stage stay black: nothing is drawn outside the stage's area.
    image_.fill(Qt::black);
}

QRectF StageFrame::stage_area(QSize size) {
    const double scale =
        std::min(size.width() / double(tavik::STAGE_W), size.height() / double(tavik::STAGE_H));
    const double w = std::round(tavik::STAGE_W * scale), h = std::round(tavik::STAGE_H * scale);
    return QRectF(std::round((size.width() - w) / 2), std::round((size.height() - h) / 2), w, h);
}

const QImage& StageFrame::draw(ScenePainter& painter, const tavik::Node& root) {
    // The clear is left out where an opaque picture or fill is drawn over the whole stage. The
    // rest of the image stays black: nothing is drawn there.
    QPainter p(&image_);
    painter.paint(
        p, root, area_,
        ScenePainter::covers(root, area_) ? std::nullopt : std::optional<QColor>(Qt::black));
    return image_;
}

}  // namespace tavik::qt
