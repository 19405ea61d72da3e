// The engine's cost per frame of a running show: two holders in a synced exit (the leaving slide
// zooming out with motion blur, the entering one flying in), with the tests' fake host, at 30
// frames per second.
#include <benchmark/benchmark.h>

#include <memory>

#include "document/document.h"
#include "tavik/fake_host.h"
#include "tavik/scene/stage.h"
#include "tavik/xml_player.h"

namespace {

std::shared_ptr<const vimbrel::Document> overlapping_show() {
    auto doc = std::make_shared<vimbrel::Document>();
    vimbrel::SlideSettings s;
    s.media_url = "file:///pics/a.jpg";
    s.entry_speed = 9;
    s.exit_speed = 9;
    s.slide_time = 2;
    s.tint = "sepia";
    s.exit_effect = "zoom-out";
    doc->store_slide(0, vimbrel::build_item_children(s));
    s.exit_effect = "fly-out";
    s.media_url = "file:///pics/b.jpg";
    doc->store_slide(1, vimbrel::build_item_children(s));
    return doc;
}

// Slide 0's exit starts at 0.2 + 9 + 0.5 + 2 + 0.5 = 12.2 s and lasts 9 s; slide 1 starts then and
// flies in from 12.3 s. Frames from 12.5 s to 20.5 s have both holders moving.
constexpr double OVERLAP_FROM = 12.5;
constexpr int FRAMES = 240;

struct Runtime {
    tavik::Clock clock{tavik::DEFAULT_FRAME_RATE};
    fake::Host host{clock};
    tavik::Stage stage{host, clock};
    fake::Clip preview, icons;
    tavik::XMLPlayer player{&preview, nullptr, &icons, stage, overlapping_show(), true};
};

void BM_SyncedExitTick(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto rt = std::make_unique<Runtime>();
        rt->player.init_preview();
        rt->clock.advance_to(OVERLAP_FROM);
        if (rt->player.holder(1)->child_count() != 2)
            state.SkipWithError("slide 1 has not entered");
        state.ResumeTiming();
        rt->clock.run_frames(FRAMES);
        benchmark::DoNotOptimize(rt->player.holder(0)->x);
        state.PauseTiming();
        rt.reset();
        state.ResumeTiming();
    }
    state.counters["time_per_tick"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * FRAMES,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SyncedExitTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
