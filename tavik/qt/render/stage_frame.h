// A video frame of the stage: the 800x480 stage fitted inside an image of the video's size,
// centred on black, drawn by the renderer straight into the image's pixels. The render tool's
// video and null outputs draw every frame this way, and so does the heavy show's benchmark.
#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>

#include "tavik/qt/render/scene_painter.h"
#include "tavik/scene/node.h"

namespace tavik::qt {

class StageFrame {
  public:
    explicit StageFrame(QSize size);

    // Where the stage goes in the frame, on whole pixels.
    static QRectF stage_area(QSize size);
    QRectF stage_area() const { return area_; }

    // Draws the stage rooted at `root`; the image holds it until the next draw.
    const QImage& draw(ScenePainter& painter, const tavik::Node& root);

  private:
    QImage image_;
    QRectF area_;
};

}  // namespace tavik::qt
