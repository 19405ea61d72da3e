// Runs a function when a watched object gets an event of one type (a tap on a panel that is no
// button, a resize of a view).
#pragma once

#include <QEvent>
#include <QObject>
#include <functional>

namespace vimbrel::editor {

class EventTap : public QObject {
  public:
    // Watches `watched` (and belongs to it); `fn` returns whether the event is used up.
    EventTap(QObject* watched, QEvent::Type type, std::function<bool(QEvent*)> fn)
        : QObject(watched), type_(type), fn_(std::move(fn)) {
        watched->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == type_ && fn_) return fn_(event);
        return false;
    }

  private:
    QEvent::Type type_;
    std::function<bool(QEvent*)> fn_;
};

}  // namespace vimbrel::editor
