#include "tavik/qt/process_settings.h"

#include <QString>
#include <QThreadPool>
#include <QtGlobal>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tavik::qt {

namespace {

// Qt's sound backend warns of its own failure to reach a sound server; the one line that
// matters is the sound output's own.
QtMessageHandler previous_handler = nullptr;
void drop_backend_warnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("PulseAudioService:"))) return;
    if (previous_handler) previous_handler(type, context, text);
}

}  // namespace

void apply_process_settings() {
    // The raster engine splits a large fill over the global pool and waits for the parts: room
    // for them beside a picture being converted, also on one CPU.
    QThreadPool* pool = QThreadPool::globalInstance();
    if (pool->maxThreadCount() < 2) pool->setMaxThreadCount(2);
#if defined(__GLIBC__)
    // Pictures (a megabyte and more each) get pages of their own, returned when they are
    // dropped. Otherwise glibc raises its threshold after the first such free and keeps the
    // freed pictures in its heap, most of all when decoding and drawing share one core.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    static bool installed = false;
    if (!installed) previous_handler = qInstallMessageHandler(drop_backend_warnings);
    installed = true;
}

}  // namespace tavik::qt
