// The heavy show, played the way `vimbrel-render SHOW --output null --frame-times --size WxH`
// plays it: three slides of a 6000x4000 JPEG (made once in a temporary folder), each with a 9 s
// synced zoom-out exit with motion blur (the next slide flies in under it for 9 s), snowfall at
// density 9 and a pattern-filled roll-in caption, played in-app by the engine on the offline Qt
// host and a virtual clock at 30 fps until it closes. Every frame is drawn into a video frame of
// 800x480, 1600x960 or 1920x1080 (the stage fitted: 1800x1080 between black bands; the pictures
// decoded for that size), and timed as the tool times it: the engine tick plus the drawing.
// Loads take no virtual time and are not counted. The counters give the median and the 99th
// percentile over all frames, of real time as the tool gives them, and of the drawing thread's
// own processor time (cpu_p50_ms, cpu_p99_ms), which other work on a busy machine does not
// stretch. Run it under `taskset -c N` for one core.
//
// `bench_heavy_frame --save-show=DIR` writes the show (DIR/heavy.sho and its photo) for the
// tool instead of measuring. BM_HeavyFrame is the synthetic frame measured here before (see
// below); `--benchmark_filter=BM_HeavyShow` runs the show alone.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QUrl>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_gui_main.h"
#include "bench/bench_photo.h"
#include "bench/bench_scenes.h"
#include "bench/bench_stats.h"
#include "document/document.h"
#include "tavik/anim/clock.h"
#include "tavik/qt/media/offline_video.h"
#include "tavik/qt/process_settings.h"
#include "tavik/qt/render/scene_painter.h"
#include "tavik/qt/render/stage_frame.h"
#include "tavik/scene/stage.h"
#include "tavik/xml_player.h"

namespace {

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The tool's loop (tools/render_run.cpp) with nothing written.
void BM_HeavyShow(benchmark::State& state) {
    const QSize size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::shared_ptr<const vimbrel::Document> doc = bench::heavy_show(bench::photo_file());
    std::vector<double> ms, cpu_ms;
    for (auto _ : state) {
        tavik::Clock clock(tavik::DEFAULT_FRAME_RATE);
        tavik::qt::OfflineQtHost host(clock);
        host.set_silent(true);
        host.set_log_echo(false);
        tavik::qt::StageFrame frame(size);
        host.set_decode_scale(frame.stage_area().width() / tavik::STAGE_W);
        tavik::Stage stage(host, clock);
        tavik::qt::ScenePainter painter;
        tavik::XMLPlayer engine(nullptr, nullptr, nullptr, stage, doc, true, "");
        engine.init_preview();
        QElapsedTimer timer;
        double tick_ms = 0, tick_cpu_ms = 0;
        long long frames_out = 0;
        while (clock.now() < 120) {
            while (host.pending_loads() > 0) host.wait_for_loads();
            if (clock.frame() >= frames_out) {
                timer.start();
                const double cpu0 = thread_cpu_ms();
                benchmark::DoNotOptimize(frame.draw(painter, *stage.root()).constBits());
                ms.push_back(tick_ms + timer.nsecsElapsed() / 1e6);
                cpu_ms.push_back(tick_cpu_ms + thread_cpu_ms() - cpu0);
                ++frames_out;
            }
            if (engine.closed()) break;
            timer.start();
            const double cpu0 = thread_cpu_ms();
            clock.advance_to(clock.next_frame_time());
            tick_ms = timer.nsecsElapsed() / 1e6;
            tick_cpu_ms = thread_cpu_ms() - cpu0;
        }
        if (!engine.closed()) {
            state.SkipWithError("the show did not close");
            break;
        }
        state.counters["frames"] = static_cast<double>(frames_out);
    }
    bench::report_percentiles(state, ms, "p50_ms", "p99_ms");
    bench::report_percentiles(state, cpu_ms, "cpu_p50_ms", "cpu_p99_ms");
}
BENCHMARK(BM_HeavyShow)
    ->Args({800, 480})
    ->Args({1600, 960})
    ->Args({1920, 1080})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The synthetic heavy frame the figures before the heavy show were measured with: the synced
// exit of bench_scenes.h (pictures decoded at their shown size, no slide zoom, restarting every
// 30 frames) under its snowfall and caption, drawn by ScenePainter::render at the stage's size.
void BM_HeavyFrame(benchmark::State& state) {
    const QSize size = bench::fitted_stage(
        QSize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    bench::StageScene scene;
    bench::SyncedExit exit(scene, size.width());
    bench::Snowfall snow(scene);
    tavik::qt::ScenePainter painter;
    std::vector<double> ms;
    ms.reserve(1 << 16);
    for (auto _ : state) {
        exit.before_frame();
        snow.before_frame();
        QElapsedTimer timer;
        timer.start();
        scene.clock.run_frames(1);
        QImage img = painter.render(*scene.stage.root(), size);
        benchmark::DoNotOptimize(img.constBits());
        if (ms.size() < (1u << 20)) ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    bench::report_percentiles(state, ms, "p50_ms", "p99_ms");
}
BENCHMARK(BM_HeavyFrame)
    ->Args({800, 480})
    ->Args({1600, 960})
    ->Args({1920, 1080})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Writes the show and its photo into `dir`; false when it cannot.
bool save_show(const QString& dir) {
    if (!QDir().mkpath(dir)) return false;
    const QString photo = QDir(dir).filePath(QStringLiteral("photo_24mp.jpg"));
    QFile::remove(photo);
    if (!QFile::copy(bench::photo_file(), photo)) return false;
    QFile f(QDir(dir).filePath(QStringLiteral("heavy.sho")));
    return f.open(QIODevice::WriteOnly) &&
           f.write(QByteArray::fromStdString(bench::heavy_show(photo)->to_string())) >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--save-show=", 12) != 0) continue;
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QGuiApplication app(argc, argv);
        const QString dir = QString::fromLocal8Bit(argv[i] + 12);
        if (!save_show(dir)) {
            std::fprintf(stderr, "bench_heavy_frame: cannot write the show into %s\n",
                         argv[i] + 12);
            return 1;
        }
        std::printf("%s\n", qPrintable(QDir(dir).filePath(QStringLiteral("heavy.sho"))));
        return 0;
    }
    // The process settings of the tool (the global pool's size, the allocator's threshold), so
    // that frames are drawn as there.
    return bench::run_gui_benchmarks(argc, argv, [] {
        tavik::qt::apply_process_settings();
        bench::photo_file();
    });
}
