// The 800x480 stage as a graphics scene: the engine's nodes drawn by the engine's own renderer
// underneath, the editor's widgets on top; and the window's view, which scales the stage to the
// window keeping its proportions (black bands beside it) and draws vector art sharp at any size.
#pragma once

#include <QElapsedTimer>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTimer>
#include <functional>

#include "tavik/qt/render/scene_painter.h"
#include "tavik/scene/stage.h"

class QGraphicsProxyWidget;

namespace vimbrel::editor {

// The engine's nodes, drawn above the controls (the preview plays over the main screen); it
// takes a tap only while the engine shows something, and passes it on to the stage.
class EngineLayer : public QGraphicsItem {
  public:
    explicit EngineLayer(tavik::Stage& stage);
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;
    bool showing() const;

  protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* e) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* e) override;

  private:
    tavik::Stage& stage_;
    tavik::qt::ScenePainter painter_;
};

class StageScene : public QGraphicsScene {
    Q_OBJECT
  public:
    // The controls stay the caller's: they are given back when the scene goes.
    StageScene(tavik::Stage& stage, QWidget* controls, QObject* parent = nullptr);
    ~StageScene() override;
    QGraphicsProxyWidget* controls_item() const { return proxy_; }

  protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;

  private:
    QGraphicsProxyWidget* proxy_;
    EngineLayer* engine_;
};

class EditorView : public QGraphicsView {
    Q_OBJECT
  public:
    explicit EditorView(StageScene* scene, QWidget* parent = nullptr);
    // Ticks the stage's clock from the wall clock at its frame rate (window use).
    void start_clock(tavik::Stage& stage);
    // Called instead of closing the window.
    std::function<void()> on_close;

  protected:
    void resizeEvent(QResizeEvent*) override;
    void closeEvent(QCloseEvent*) override;
    // F11 switches full screen on and off.
    void keyPressEvent(QKeyEvent*) override;

  private:
    QTimer ticks_;
    QElapsedTimer wall_;
};

}  // namespace vimbrel::editor
