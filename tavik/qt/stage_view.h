// A widget that shows a stage: the 800x480 stage scaled to keep its 5:3 proportions, letterboxed
// in black. It ticks the stage's clock from a precise timer at the clock's frame rate with the
// wall time elapsed since start(), repaints, and passes input on: Back (and Escape and Backspace)
// as Key::Back on release, Menu as Key::Menu, other keys as Key::Other; mouse clicks and touch
// taps as stage clicks. It owns nothing of the engine.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "tavik/qt/render/scene_painter.h"
#include "tavik/scene/stage.h"

namespace tavik::qt {

class StageView : public QWidget {
    Q_OBJECT
  public:
    explicit StageView(tavik::Stage& stage, QWidget* parent = nullptr);

    // Ticks the clock from its current time onwards; stop() holds it.
    void start();
    void stop();
    bool running() const { return timer_.isActive(); }

    // Where the stage is drawn, in widget coordinates, and the mapping of a widget point.
    QRectF stage_rect() const;
    QPointF to_stage(QPointF widget_point) const;

    QSize sizeHint() const override { return QSize(800, 480); }

  signals:
    // After every clock tick, before the repaint.
    void ticked(double seconds);

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    bool event(QEvent*) override;

  private:
    void tick();
    void tap(QPointF widget_point);
    void update_cursor(QPointF widget_point);

    tavik::Stage& stage_;
    ScenePainter painter_;
    QTimer timer_;
    QElapsedTimer wall_;
    double started_at_ = 0;
    bool pressed_inside_ = false;
};

}  // namespace tavik::qt
