// The box blur the renderer applies to a motion-blurred layer each frame, on premultiplied
// noise: the 800x480 stage's layer (800x533 at radius 3, 2), the 1600x960 stage's at full
// resolution (1600x1067 at 7, 4) and a wide blur (400x240 at 40, 40). The cost does not depend
// on the pixels, so each iteration blurs the previous one's result. Each with the best
// instructions of the processor (simd:0) and with the x86-64 baseline alone (simd:1).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QRandomGenerator>

#include "tavik/qt/image_effects.h"

namespace {

QImage noise(int w, int h) {
    QRandomGenerator rng(7);
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int a = static_cast<int>(rng.bounded(256));
            auto c = [&] { return static_cast<int>(rng.bounded(a + 1)); };
            img.setPixel(x, y, qRgba(c(), c(), c(), a));
        }
    return img;
}

void BM_BoxBlur(benchmark::State& state) {
    QImage img = noise(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int rx = static_cast<int>(state.range(2)), ry = static_cast<int>(state.range(3));
    const auto simd =
        state.range(4) == 0 ? tavik::qt::SimdLevel::best : tavik::qt::SimdLevel::baseline;
    for (auto _ : state) {
        tavik::qt::box_blur(img, rx, ry, simd);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_BoxBlur)
    ->ArgNames({"w", "h", "rx", "ry", "simd"})
    ->ArgsProduct({{800}, {533}, {3}, {2}, {0, 1}})
    ->ArgsProduct({{1600}, {1067}, {7}, {4}, {0, 1}})
    ->ArgsProduct({{400}, {240}, {40}, {40}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
