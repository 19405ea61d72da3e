// A real show through the engine and the Qt host: three slides of a 6000x4000 JPEG (made once
// in a temporary folder), each with a very slow (9 s) synced zoom-out exit, so the next slide
// flies in under a motion-blurred one for 9 s, snowfall at density 9 on every slide and a
// pattern-filled roll-in caption. An in-app XMLPlayer plays it from init_preview() until it
// closes, on a virtual clock at 30 fps; every frame, the engine tick and the Qt renderer drawing
// the stage for an image of 800x480, 1600x960 or 1920x1080 (the stage fitted: 1800x1080; the
// pictures decoded for that size) are timed. Loads take no virtual time and are not counted, as in
// vimbrel-render. Run it under `taskset -c 0` for one core.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bench/bench_gui_main.h"
#include "bench/bench_photo.h"
#include "bench/bench_scenes.h"
#include "bench/bench_stats.h"
#include "document/document.h"
#include "tavik/anim/clock.h"
#include "tavik/qt/qt_host.h"
#include "tavik/qt/render/scene_painter.h"
#include "tavik/scene/stage.h"
#include "tavik/xml_player.h"

namespace {

using bench::photo_file;

void BM_ThreeSlideShow(benchmark::State& state) {
    const QSize size = bench::fitted_stage(
        QSize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    const std::shared_ptr<const vimbrel::Document> doc = bench::heavy_show(photo_file());
    tavik::qt::QtHost host;
    host.set_silent(true);
    host.set_log_echo(false);
    host.set_decode_scale(size.width() / 800.0);
    tavik::qt::ScenePainter painter;
    std::vector<double> ms;
    for (auto _ : state) {
        tavik::Clock clock(tavik::DEFAULT_FRAME_RATE);
        tavik::Stage stage(host, clock);
        tavik::XMLPlayer player(nullptr, nullptr, nullptr, stage, doc, true);
        player.init_preview();
        while (!player.closed() && clock.now() < 120) {
            host.wait_for_loads();
            const auto t0 = std::chrono::steady_clock::now();
            clock.advance_to(clock.next_frame_time());
            QImage img = painter.render(*stage.root(), size);
            benchmark::DoNotOptimize(img.constBits());
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count());
        }
        if (!player.closed()) {
            state.SkipWithError("the show did not close");
            break;
        }
        state.counters["frames"] = static_cast<double>(ms.size());
    }
    bench::report_percentiles(state, ms, "p50_ms", "p99_ms");
}
BENCHMARK(BM_ThreeSlideShow)
    ->Args({800, 480})
    ->Args({1600, 960})
    ->Args({1920, 1080})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::run_gui_benchmarks(argc, argv);
}
