#include "tavik/qt/media/live_frames.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThreadPool>

namespace tavik::qt {

namespace {

QThreadPool* pool = nullptr;

// One thread for the conversions of every stream: Qt's converter caches its shaders without a
// lock, and keeps its graphics state per thread, so one thread that stays is also one state.
// Made on first use; stopped (after the conversion under way) when the application object goes,
// while the display the converter may draw on is still there.
QThreadPool& conversions() {
    if (!pool) {
        pool = new QThreadPool;
        pool->setMaxThreadCount(1);
        pool->setExpiryTimeout(-1);
        pool->setObjectName(QStringLiteral("video frames"));
        qAddPostRoutine([] {
            delete pool;
            pool = nullptr;
        });
    }
    return *pool;
}

}  // namespace

struct LiveFrames::State {
    QMutex mutex;
    QVideoFrame waiting;      // the newest frame not yet converted
    bool converting = false;  // a conversion of this stream's frames is queued or under way
    QImage image;
    quint64 generation = 0;  // bumped by clear(): pictures of the frames before are dropped
};

LiveFrames::LiveFrames() : state_(std::make_shared<State>()) {}

LiveFrames::~LiveFrames() {
    clear();
}

void LiveFrames::offer(const QVideoFrame& frame) {
    QMutexLocker lock(&state_->mutex);
    state_->waiting = frame;
    if (state_->converting) return;
    // The waiting frame is converted on the conversions' thread, then each that arrived in the
    // meantime, the newest one.
    state_->converting = true;
    conversions().start([state = state_] {
        QMutexLocker lock(&state->mutex);
        while (state->waiting.isValid()) {
            const QVideoFrame frame = state->waiting;
            state->waiting = QVideoFrame();
            const quint64 generation = state->generation;
            lock.unlock();
            QImage image = frame.toImage();
            lock.relock();
            if (generation == state->generation) state->image = std::move(image);
        }
        state->converting = false;
    });
}

QImage LiveFrames::latest() const {
    QMutexLocker lock(&state_->mutex);
    return state_->image;
}

void LiveFrames::clear() {
    QMutexLocker lock(&state_->mutex);
    ++state_->generation;
    state_->waiting = QVideoFrame();
    state_->image = QImage();
}

}  // namespace tavik::qt
