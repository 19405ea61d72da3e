#include "render_run.h"

#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QStandardPaths>
#include <cstdio>
#include <deque>
#include <memory>

#include "tavik/anim/clock.h"
#include "tavik/qt/qt_host.h"
#include "tavik/qt/scene_painter.h"
#include "tavik/qt/trace_writer.h"
#include "tavik/scene/stage.h"
#include "tavik/xml_player.h"

namespace vimbrel::render {

namespace {

void complain(const QString& text) {
    std::fprintf(stderr, "vimbrel-render: %s\n", text.toLocal8Bit().constData());
}

// The editor's private storage, where its documents' vimbrel-storage: addresses point.
QString default_storage_root() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vimbrel");
}

// Runs the event loop until no load is pending or `timeout_ms` of real time has passed. A load's
// completion may start the next load at once, so one settling is not the end of the wait.
bool wait_for_loads(tavik::qt::QtHost& host, int timeout_ms) {
    QElapsedTimer waited;
    waited.start();
    while (host.pending_loads() > 0) {
        const qint64 left = timeout_ms - waited.elapsed();
        if (left <= 0) return false;
        host.wait_for_loads(static_cast<int>(left));
    }
    return true;
}

}  // namespace

int run_show(const Options& options, const ShowSource& show) {
    tavik::qt::QtHost host;
    host.set_base_dir(show.base_dir);
    host.set_storage_root(options.storage.empty() ? default_storage_root()
                                                  : QString::fromStdString(options.storage));
    host.set_silent(true);
    host.set_log_echo(false);

    tavik::Clock clock(options.fps > 0 ? options.fps : tavik::DEFAULT_FRAME_RATE);
    // Made before the stage and the engine, so it outlives everything that may still report to
    // it while being torn down (a media player stopping, a load cancelled).
    std::unique_ptr<trace::TraceWriter> tracer;
    if (options.trace) {
        tracer = std::make_unique<trace::TraceWriter>(clock, [](const std::string& line) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
        });
        host.set_observer(tracer.get());
    }
    struct ObserverReset {
        tavik::qt::QtHost& host;
        ~ObserverReset() { host.set_observer(nullptr); }
    } observer_reset{host};
    tavik::Stage stage(host, clock);

    std::deque<Snapshot> snapshots(options.snapshots.begin(), options.snapshots.end());
    tavik::qt::ScenePainter painter;
    bool snapshot_failed = false;
    auto take_snapshot = [&](const Snapshot& s) {
        QImage image = painter.render(*stage.root(), QSize(800, 480));
        // Quality 80 is zlib's fastest level for Qt's PNG writer: about half the time of the
        // default level, files under a tenth larger.
        QImageWriter writer(QString::fromStdString(s.file), "PNG");
        writer.setQuality(80);
        if (!writer.write(image)) {
            complain(
                QStringLiteral("cannot write snapshot %1").arg(QString::fromStdString(s.file)));
            snapshot_failed = true;
        }
    };

    // Standalone: the package's start button is pressed at time 0; in-app: the preview starts.
    tavik::XMLPlayer engine(nullptr, nullptr, nullptr, stage, show.document, !show.standalone,
                            show.standalone ? "rsc/" : "");
    engine.init_preview();

    const int load_timeout_ms = static_cast<int>(options.load_timeout_seconds * 1000);
    for (;;) {
        // Loads take no virtual time: the clock waits for every pending one.
        if (!wait_for_loads(host, load_timeout_ms)) {
            complain(QStringLiteral("%1 load(s) still pending after %2 s of waiting, at virtual "
                                    "time %3 s; giving up")
                         .arg(host.pending_loads())
                         .arg(options.load_timeout_seconds)
                         .arg(QString::fromStdString(trace::format_time(clock.now()))));
            std::fflush(stdout);
            return 1;
        }
        // A snapshot at T shows the stage once every frame at or before T has run.
        const double next = clock.next_frame_time();
        while (!snapshots.empty() && snapshots.front().time < next) {
            take_snapshot(snapshots.front());
            snapshots.pop_front();
        }
        if (engine.closed() && snapshots.empty()) break;
        if (next > options.max_seconds) {
            complain(engine.closed()
                         ? QStringLiteral("snapshots after the %1 s limit were not taken")
                               .arg(options.max_seconds)
                         : QStringLiteral("the show did not close within %1 virtual seconds")
                               .arg(options.max_seconds));
            std::fflush(stdout);
            return 1;
        }
        clock.advance_to(next);
    }
    std::fflush(stdout);
    return snapshot_failed ? 1 : 0;
}

}  // namespace vimbrel::render
