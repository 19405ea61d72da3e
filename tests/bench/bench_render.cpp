// Rendering a synced exit with motion blur: slide 0 zooms out (shrinking to its centre with
// motion blur) while slide 1 flies in over it, as the engine's tweens move them. Each holder
// shows a 6000x4000 picture decoded at the size it is shown at (made in memory: a gradient with
// lines). Measured per frame at 30 fps, the engine tick and the Qt renderer drawing the stage
// into an image of 800x480 and 1600x960; the counters give the median and the 99th percentile.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/bench_gui_main.h"
#include "bench/bench_scenes.h"
#include "bench/bench_stats.h"
#include "tavik/qt/render/scene_painter.h"

namespace {

void BM_SyncedExitWithMotionBlur(benchmark::State& state) {
    const QSize size(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)) * 3 / 5);
    bench::StageScene scene;
    bench::SyncedExit exit(scene, size.width());
    tavik::qt::ScenePainter painter;
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        exit.before_frame();
        const auto t0 = std::chrono::steady_clock::now();
        scene.clock.run_frames(1);
        QImage img = painter.render(*scene.stage.root(), size);
        benchmark::DoNotOptimize(img.constBits());
        const auto t1 = std::chrono::steady_clock::now();
        if (us.size() < (1u << 20))
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    bench::report_percentiles(state, us, "median_us", "p99_us");
}
BENCHMARK(BM_SyncedExitWithMotionBlur)
    ->Arg(800)
    ->Arg(1600)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::run_gui_benchmarks(argc, argv);
}
