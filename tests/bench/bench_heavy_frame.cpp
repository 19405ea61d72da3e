// The heavy frame: a synced exit with motion blur over two 24 MP pictures, under the densest
// snowfall (about 470 flakes) and a pattern-filled roll-in caption, all at once. Measured per
// engine frame at 30 fps, the engine tick plus the Qt renderer drawing the stage for an image of
// 800x480, 1600x960 and 1920x1080 (the stage fitted: 1800x1080); the counters give the median
// and the 99th percentile.
// The frame is drawn on a thread of the global pool, so the iterations are counted in real time.
// Run it under `taskset -c 0` for one core.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/bench_gui_main.h"
#include "bench/bench_scenes.h"
#include "bench/bench_stats.h"
#include "tavik/qt/scene_painter.h"

namespace {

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
        const auto t0 = std::chrono::steady_clock::now();
        scene.clock.run_frames(1);
        QImage img = painter.render(*scene.stage.root(), size);
        benchmark::DoNotOptimize(img.constBits());
        const auto t1 = std::chrono::steady_clock::now();
        if (ms.size() < (1u << 20))
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    bench::report_percentiles(state, ms, "p50_ms", "p99_ms");
    state.counters["flakes"] = snow.flakes();
}
BENCHMARK(BM_HeavyFrame)
    ->Args({800, 480})
    ->Args({1600, 960})
    ->Args({1920, 1080})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::run_gui_benchmarks(argc, argv);
}
