/*
 * Turns Qt timer, paint and input events into calls on a stage. Each timer tick moves the clock,
 * emits ticked, then requests a repaint, so a frame shows the state that slots connected directly
 * have left. Painting, hit testing and the decode scale all derive from stage_rect(), which keeps
 * what is seen and what is clicked aligned after a resize. The stage is held by reference and must
 * outlive the view.
 */
#include "tavik/qt/stage_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>

#include "tavik/anim/clock.h"
#include "tavik/qt/qt_host.h"

namespace tavik::qt {

StageView::StageView(tavik::Stage& stage, QWidget* parent)
    : QWidget(parent), stage_(stage), painter_(ScenePainter::art_of(stage.host())) {
    // paintEvent fills the whole widget, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is held and the hand cursor would not
    // follow a hover.
    setMouseTracking(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &StageView::tick);
}

void StageView::start() {
    // Rebasing on the clock's present time keeps a pause between stop() and start() out of the
    // show's time.
    started_at_ = stage_.clock().now();
    wall_.start();
    const int fps = std::max(1, stage_.clock().fps());
    // Whole milliseconds: 60 fps gives 16, and the floor of 1 keeps rates above 1000 from giving
    // 0.
    timer_.start(std::max(1, 1000 / fps));
}

void StageView::stop() {
    timer_.stop();
}

void StageView::tick() {
    // Measured from the start rather than summed per tick, so late ticks cause no drift: base 2.0
    // plus 500 ms gives 2.5.
    const double t = started_at_ + wall_.nsecsElapsed() / 1e9;
    stage_.clock().advance_to(t);
    emit ticked(t);
    update();
}

QRectF StageView::stage_rect() const {
    // A 1000x480 widget gives min(1.25, 1) = 1, so the stage sits at x = 100 with bars at the
    // sides.
    const double scale = std::min(width() / tavik::STAGE_W, height() / tavik::STAGE_H);
    const double w = tavik::STAGE_W * scale, h = tavik::STAGE_H * scale;
    return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
}

QPointF StageView::to_stage(QPointF pt) const {
    const QRectF r = stage_rect();
    if (r.isEmpty()) return {};
    return {(pt.x() - r.x()) * tavik::STAGE_W / r.width(),
            (pt.y() - r.y()) * tavik::STAGE_H / r.height()};
}

void StageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // Drawn into an image of the renderer's own at the screen's pixels, then copied: on its own
    // image the renderer blends theme objects and layers itself, which the widget's painter
    // would take through the raster engine's general path.
    const QRect r = stage_rect().toRect();
    if (r.isEmpty()) return;
    const QImage frame =
        painter_.render(*stage_.root(), (QSizeF(r.size()) * devicePixelRatioF()).toSize());
    p.drawImage(QRectF(r), frame);
}

void StageView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Decode pictures for the size the stage is shown at, so a full-screen show stays sharp.
    if (auto* host = dynamic_cast<QtHost*>(&stage_.host()))
        host->set_decode_scale(stage_rect().width() * devicePixelRatioF() / tavik::STAGE_W);
}

void StageView::keyReleaseEvent(QKeyEvent* e) {
    // A held key can send repeated releases; only the real one counts.
    if (e->isAutoRepeat()) return;
    switch (e->key()) {
        case Qt::Key_Back:
        case Qt::Key_Escape:
        case Qt::Key_Backspace:
            stage_.dispatch_key_up(tavik::Key::Back);
            break;
        case Qt::Key_Menu:
            stage_.dispatch_key_up(tavik::Key::Menu);
            break;
        default:
            stage_.dispatch_key_up(tavik::Key::Other);
            break;
    }
    e->accept();
}

void StageView::tap(QPointF widget_point) {
    if (!stage_rect().contains(widget_point)) return;
    const QPointF s = to_stage(widget_point);
    stage_.dispatch_click({s.x(), s.y()});
    update();
}

void StageView::mousePressEvent(QMouseEvent* e) {
    pressed_inside_ = e->button() == Qt::LeftButton && stage_rect().contains(e->position());
}

void StageView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !pressed_inside_) return;
    pressed_inside_ = false;
    tap(e->position());
}

namespace {

// The topmost visible node under a stage point that asks for the hand cursor.
bool wants_hand(const tavik::Node& node, tavik::Point p) {
    // Hides the whole subtree. A visible node without the flag does not block flagged ones beneath
    // it.
    if (!node.visible) return false;
    const auto& kids = node.children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (wants_hand(**it, p)) return true;
    return node.hand_cursor && node.hit_test(p);
}

}  // namespace

void StageView::update_cursor(QPointF widget_point) {
    const QPointF s = to_stage(widget_point);
    // Points on the bars map outside the stage, where an overhanging node could still match.
    const bool hand = stage_rect().contains(widget_point) &&
                      wants_hand(*stage_.root(), tavik::Point{s.x(), s.y()});
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void StageView::mouseMoveEvent(QMouseEvent* e) {
    update_cursor(e->position());
}

bool StageView::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
            // Accepting the begin keeps the later touch events coming and stops Qt from
            // synthesising mouse events, which would click twice.
            e->accept();
            return true;
        case QEvent::TouchEnd: {
            // A tap is one finger lifted; the gesture recognisers deal with the rest.
            auto* te = static_cast<QTouchEvent*>(e);
            if (te->points().size() == 1) tap(te->points().first().position());
            e->accept();
            return true;
        }
        default:
            return QWidget::event(e);
    }
}

}  // namespace tavik::qt
