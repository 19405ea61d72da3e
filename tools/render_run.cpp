#include "render_run.h"

#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "mp4_writer.h"
#include "render_output.h"
#include "render_progress.h"
#include "tavik/anim/clock.h"
#include "tavik/qt/media/offline_video.h"
#include "tavik/qt/render/scene_painter.h"
#include "tavik/qt/render/stage_frame.h"
#include "tavik/qt/trace_writer.h"
#include "tavik/scene/stage.h"
#include "tavik/slide_values.h"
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

// One line each on standard error, after the run; the same failure reported twice (the
// pre-fetch, then the slide's own load) is listed once.
void list_failures(const std::vector<tavik::MediaFailure>& failures) {
    std::vector<tavik::MediaFailure> listed;
    for (const auto& f : failures) {
        if (std::find(listed.begin(), listed.end(), f) != listed.end()) continue;
        listed.push_back(f);
        complain(QStringLiteral("slide %1: %2 %3: %4")
                     .arg(f.slide)
                     .arg(QString::fromLatin1(tavik::to_string(f.kind)),
                          QString::fromStdString(f.address), QString::fromStdString(f.reason)));
    }
}

// How long the show should run, from its slides' timelines: for the progress estimate only.
double expected_seconds(const vimbrel::Document& doc) {
    double t = 0;
    for (std::size_t i = 0; i < doc.slide_count(); ++i) {
        const tavik::SlideValues v = tavik::read_slide(doc.slide(i));
        const tavik::SlideTimes times = tavik::slide_times(v);
        const bool last = i + 1 == doc.slide_count();
        t += (v.exit_synced && !last) ? times.t_out : times.t_end;
    }
    return t;
}

// The calling thread's processor time: what the frame cost, however much other work on the
// machine stretches its wall time.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i =
        std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
}

}  // namespace

int run_show(const Options& options, const ShowSource& show) {
    const int fps = frame_rate(options);
    // The clock first: the host's video streams keep tasks on it until they are gone.
    tavik::Clock clock(fps);
    tavik::qt::OfflineQtHost host(clock);
    host.set_base_dir(show.base_dir);
    host.set_storage_root(options.storage.empty() ? default_storage_root()
                                                  : QString::fromStdString(options.storage));
    host.set_silent(true);
    host.set_log_echo(options.verbose);
    tavik::qt::set_engine_log_enabled(options.verbose);

    const bool video_out = !options.output.empty();
    const QSize frame_size(options.width, options.height);
    const QRectF stage_area = tavik::qt::StageFrame::stage_area(frame_size);
    if (video_out) host.set_decode_scale(stage_area.width() / tavik::STAGE_W);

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

    std::optional<PartFile> part;
    Mp4Writer writer;
    std::optional<InterruptHandlers> handlers;
    if (options.writes_file()) {
        part.emplace(QString::fromLocal8Bit(options.output.c_str()));
        EncodeSettings settings;
        settings.width = options.width;
        settings.height = options.height;
        settings.fps = fps;
        settings.crf = options.crf;
        settings.preset = options.preset;
        QString error;
        if (!writer.open(part->part(), settings, error)) {
            complain(error);
            return 2;
        }
        handlers.emplace();
    }

    tavik::Stage stage(host, clock);

    std::deque<Snapshot> snapshots(options.snapshots.begin(), options.snapshots.end());
    tavik::qt::ScenePainter painter(&host.art_cache());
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
    // A video shows a slide whose picture fails as the stage shows it, so its captions and
    // timing stay; a trace or snapshot follows the players, which pass over it.
    if (video_out) engine.set_play_without_failed_pictures(true);
    std::vector<tavik::MediaFailure> failures;
    engine.helper().set_failure_observer(
        [&](const tavik::MediaFailure& f) { failures.push_back(f); });
    struct FailureList {
        const std::vector<tavik::MediaFailure>& failures;
        ~FailureList() {
            std::fflush(stdout);
            list_failures(failures);
        }
    } failure_list{failures};
    engine.init_preview();

    std::optional<Progress> progress;
    if (video_out)
        progress.emplace(options.progress,
                         static_cast<long long>(expected_seconds(*show.document) * fps) + 1);
    std::vector<double> frame_ms, frame_cpu_ms;  // engine tick plus drawing, per frame
    QElapsedTimer frame_timer;
    double tick_ms = 0, tick_cpu_ms = 0;  // of the last engine frame
    long long frames_out = 0;
    bool video_failed = false;

    // Two images drawn in turn when writing a file: the writer converts one while the next is
    // drawn into the other, and is done with it when the next add_frame() returns.
    std::optional<tavik::qt::StageFrame> frames[2];
    frames[0].emplace(frame_size);
    if (options.writes_file()) frames[1].emplace(frame_size);
    // Draws the current frame at the video's size and hands it to the encoder.
    auto put_frame = [&] {
        frame_timer.start();
        const double cpu0 = options.frame_times ? thread_cpu_ms() : 0;
        tavik::qt::StageFrame& frame = frames[1] ? *frames[frames_out % 2] : *frames[0];
        const QImage& image = frame.draw(painter, *stage.root());
        if (options.frame_times) {
            frame_ms.push_back(tick_ms + frame_timer.nsecsElapsed() / 1e6);
            frame_cpu_ms.push_back(tick_cpu_ms + thread_cpu_ms() - cpu0);
        }
        ++frames_out;
        if (!options.writes_file()) return;
        // The sound of the frame's own span of time, up to the next frame's, so sound and
        // pictures never drift apart.
        std::vector<float> pcm;
        host.mixer().render_until(static_cast<double>(frames_out) / fps, pcm);
        if (!writer.add_frame(image) || !writer.add_audio(std::move(pcm))) video_failed = true;
    };

    const int load_timeout_ms = static_cast<int>(options.load_timeout_seconds * 1000);
    int status = 0;
    for (;;) {
        // Loads take no virtual time: the clock waits for every pending one.
        if (!wait_for_loads(host, load_timeout_ms)) {
            complain(QStringLiteral("%1 load(s) still pending after %2 s of waiting, at virtual "
                                    "time %3 s; giving up")
                         .arg(host.pending_loads())
                         .arg(options.load_timeout_seconds)
                         .arg(QString::fromStdString(trace::format_time(clock.now()))));
            status = 1;
            break;
        }
        if (video_out && clock.frame() >= frames_out) {
            put_frame();
            // A frame cut short by the interrupt is the interrupt's, not a failed write.
            if (video_failed && !interrupted) break;
            progress->frame_done(frames_out);
        }
        if (interrupted) {
            complain(QStringLiteral("interrupted; no video written"));
            status = 130;
            break;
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
            status = 1;
            break;
        }
        frame_timer.start();
        const double cpu0 = options.frame_times ? thread_cpu_ms() : 0;
        clock.advance_to(next);
        tick_ms = frame_timer.nsecsElapsed() / 1e6;
        if (options.frame_times) tick_cpu_ms = thread_cpu_ms() - cpu0;
    }
    std::fflush(stdout);
    // A show that closed before its first frame (no slide could start) makes no video, however
    // well the encoder would store its one black frame: that is a failure, listed below.
    if (status == 0 && video_out && frames_out == 0) {
        complain(QStringLiteral("no slide of the show could be shown; no video written"));
        status = 1;
    }
    if (options.writes_file()) {
        QString error;
        const bool written = writer.finish(error);
        if (status != 0) return status;
        if (!written) {
            complain(QStringLiteral("cannot write %1: %2")
                         .arg(QString::fromLocal8Bit(options.output.c_str()), error));
            return 1;
        }
        if (!part->keep(error)) {
            complain(error);
            return 1;
        }
    }
    if (status != 0) return status;
    if (progress) progress->done(frames_out);
    if (options.frame_times) {
        std::printf("frames %lld p50 %.2f ms p99 %.2f ms\n", frames_out, percentile(frame_ms, 0.5),
                    percentile(frame_ms, 0.99));
        std::printf("processor p50 %.2f ms p99 %.2f ms\n", percentile(frame_cpu_ms, 0.5),
                    percentile(frame_cpu_ms, 0.99));
        std::fflush(stdout);
    }
    return snapshot_failed ? 1 : 0;
}

}  // namespace vimbrel::render
