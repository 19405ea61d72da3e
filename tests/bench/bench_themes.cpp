// A frame of the densest theme with an animating caption: snowfall at density 9 and the slowest
// vertical speed, at steady state (spawning over, about 460 flakes), plus a roll-in caption that
// is shown again every 1.5 s so its blocks keep turning. Measured per engine frame at 30 fps:
// the engine tick alone, and the tick plus the Qt renderer drawing the stage into an 800x480
// image. Besides the mean, the counters give the median and the 99th percentile of single frames.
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

// The snowfall and its caption on a stage of their own.
struct Scene {
    bench::StageScene stage;
    bench::Snowfall snow{stage};
    void tick() {
        snow.before_frame();
        stage.clock.run_frames(1);
    }
};

void report(benchmark::State& state, std::vector<double>& us, int objects) {
    bench::report_percentiles(state, us, "median_us", "p99_us");
    state.counters["objects"] = objects;
}

template <typename Frame>
void run(benchmark::State& state, Scene& scene, Frame frame) {
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        frame();
        const auto t1 = std::chrono::steady_clock::now();
        if (us.size() < (1u << 20))
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    report(state, us, scene.snow.flakes());
}

void BM_ThemeFrameEngineOnly(benchmark::State& state) {
    Scene scene;
    run(state, scene, [&] { scene.tick(); });
}
BENCHMARK(BM_ThemeFrameEngineOnly)->Unit(benchmark::kMicrosecond);

void BM_ThemeFrameEngineAndRender(benchmark::State& state) {
    Scene scene;
    tavik::qt::ScenePainter painter;
    run(state, scene, [&] {
        scene.tick();
        QImage img = painter.render(*scene.stage.stage.root(), QSize(800, 480));
        benchmark::DoNotOptimize(img.constBits());
    });
}
BENCHMARK(BM_ThemeFrameEngineAndRender)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::run_gui_benchmarks(argc, argv);
}
