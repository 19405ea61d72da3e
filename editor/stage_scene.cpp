#include "editor/stage_scene.h"

#include <QCloseEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

#include "tavik/anim/clock.h"

namespace vimbrel::editor {

EngineLayer::EngineLayer(tavik::Stage& stage)
    : stage_(stage), painter_(tavik::qt::ScenePainter::art_of(stage.host())) {}

QRectF EngineLayer::boundingRect() const {
    return {0, 0, tavik::STAGE_W, tavik::STAGE_H};
}

bool EngineLayer::showing() const {
    for (const auto& child : stage_.root()->children())
        if (child->visible) return true;
    return false;
}

void EngineLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (!showing()) return;
    // Under a plain scale (the view fitted to its window), drawn into an image of the renderer's
    // own at the screen's pixels and copied over the controls: on its own image the renderer
    // blends theme objects and layers itself, which the view's painter would take through the
    // raster engine's general path.
    const QTransform t = painter->worldTransform();
    const QRect r = t.mapRect(boundingRect()).toRect();
    if (t.type() > QTransform::TxScale || r.isEmpty()) {
        painter_.paint(*painter, *stage_.root(), boundingRect());
        return;
    }
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QImage frame = painter_.render_clear(*stage_.root(), (QSizeF(r.size()) * dpr).toSize());
    painter->save();
    painter->resetTransform();
    painter->drawImage(QRectF(r), frame);
    painter->restore();
}

void EngineLayer::mousePressEvent(QGraphicsSceneMouseEvent* e) {
    // Ignored, the press goes on to the controls underneath.
    if (!showing()) e->ignore();
}

void EngineLayer::mouseReleaseEvent(QGraphicsSceneMouseEvent* e) {
    stage_.dispatch_click({e->pos().x(), e->pos().y()});
}

StageScene::StageScene(tavik::Stage& stage, QWidget* controls, QObject* parent)
    : QGraphicsScene(0, 0, tavik::STAGE_W, tavik::STAGE_H, parent) {
    proxy_ = addWidget(controls);
    proxy_->setPos(0, 0);
    engine_ = new EngineLayer(stage);
    engine_->setZValue(1);
    engine_->setAcceptedMouseButtons(Qt::LeftButton);
    addItem(engine_);
}

StageScene::~StageScene() {
    QWidget* controls = proxy_->widget();
    proxy_->setWidget(nullptr);
    if (controls) controls->setParent(nullptr);
}

void StageScene::drawBackground(QPainter* painter, const QRectF& rect) {
    // Black bands beside the stage, then the stage's own ground.
    painter->fillRect(rect, Qt::black);
    painter->fillRect(sceneRect(), QColor(14, 20, 27));
}

EditorView::EditorView(StageScene* scene, QWidget* parent) : QGraphicsView(scene, parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                   QPainter::TextAntialiasing);
    setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    setWindowTitle("Vimbrel");
    resize(800, 480);
}

void EditorView::start_clock(tavik::Stage& stage) {
    tavik::Clock& clock = stage.clock();
    wall_.start();
    const double origin = clock.now();
    ticks_.setTimerType(Qt::PreciseTimer);
    ticks_.setInterval(1000 / clock.fps());
    connect(&ticks_, &QTimer::timeout, this, [this, &stage, &clock, origin] {
        const long long before = clock.frame();
        clock.advance_to(origin + double(wall_.elapsed()) / 1000.0);
        // The engine's layer is drawn again only while it shows something.
        if (clock.frame() != before && stage.root()->child_count() > 0) scene()->update();
    });
    ticks_.start();
}

void EditorView::resizeEvent(QResizeEvent* e) {
    QGraphicsView::resizeEvent(e);
    // The stage as large as the window allows, its proportions kept, centred (fitInView would
    // leave a margin of two pixels on every side).
    const QSizeF area = viewport()->size();
    const double scale =
        std::min(area.width() / sceneRect().width(), area.height() / sceneRect().height());
    if (scale <= 0) return;
    setTransform(QTransform::fromScale(scale, scale));
    centerOn(sceneRect().center());
}

void EditorView::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F11 && !e->isAutoRepeat()) {
        setWindowState(windowState() ^ Qt::WindowFullScreen);
        return;
    }
    QGraphicsView::keyPressEvent(e);
}

void EditorView::closeEvent(QCloseEvent* e) {
    if (on_close) {
        e->ignore();
        on_close();
        return;
    }
    QGraphicsView::closeEvent(e);
}

}  // namespace vimbrel::editor
