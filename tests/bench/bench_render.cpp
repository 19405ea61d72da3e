// Rendering a synced exit with motion blur: slide 0 zooms out (shrinking to its centre with
// motion blur) while slide 1 flies in over it, as the engine's tweens move them. Each holder
// shows a 6000x4000 picture decoded at the size it is shown at (made in memory: a gradient with
// lines). Measured per frame at 30 fps, the engine tick and the Qt renderer drawing the stage
// into an image of 800x480 and 1600x960; the counters give the median and the 99th percentile.
#include <benchmark/benchmark.h>
#include "bench/bench_stats.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tavik/anim/clock.h"
#include "tavik/anim/tween.h"
#include "tavik/library.h"
#include "tavik/qt/qt_host.h"
#include "tavik/qt/qt_image.h"
#include "tavik/qt/scene_painter.h"
#include "tavik/scene/stage.h"

namespace {

constexpr int EXIT_FRAMES = 30;  // a one-second exit

QImage picture(QSize size, QColor from, QColor to) {
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(img.rect(), g);
    p.setPen(QPen(Qt::white, size.width() / 200.0));
    for (int x = 0; x < size.width(); x += size.width() / 16)
        p.drawLine(x, 0, x + size.width() / 8, size.height());
    return img;
}

struct Scene {
    tavik::Clock clock{tavik::DEFAULT_FRAME_RATE};
    tavik::qt::QtHost host;
    tavik::Stage stage{host, clock};
    tavik::NodePtr holders[2];

    explicit Scene(QSize shown) {
        host.set_silent(true);
        // Fitted across the stage: 800 units wide, 533 high, centred.
        const QSize decoded(shown.width(), shown.width() * 2 / 3);
        const QColor colours[2][2] = {{QColor(220, 60, 30), QColor(30, 60, 200)},
                                      {QColor(40, 180, 90), QColor(200, 200, 40)}};
        for (int i = 0; i < 2; ++i) {
            holders[i] = tavik::make_clip("holder_object");
            auto image = tavik::Node::make(
                "image", tavik::ImageContent{std::make_shared<tavik::qt::QtImage>(
                             picture(decoded, colours[i][0], colours[i][1]), QSize(6000, 4000))});
            image->scale_x = image->scale_y = 800.0 / 6000;
            image->y = (480 - 4000 * image->scale_y) / 2;
            holders[i]->add_child(image);
            stage.root()->add_child(holders[i]);
        }
    }

    // The exit of slide 0 and the entry of slide 1 start again from the top.
    void start_transition() {
        for (auto& h : holders) {
            h->x = h->y = 0;
            h->scale_x = h->scale_y = 1;
            h->blur_x = h->blur_y = 0;
        }
        tavik::TweenVars zoom_out{.x = tavik::TweenValue{400},
                                  .y = tavik::TweenValue{240},
                                  .scale_x = tavik::TweenValue{0},
                                  .scale_y = tavik::TweenValue{0}};
        zoom_out.motion_blur = 2;
        tavik::Tween::to(clock, holders[0], 1.0, zoom_out, tavik::Ease::Linear);
        tavik::Tween::from(clock, holders[1], 1.0, tavik::TweenVars{.x = tavik::TweenValue{800}},
                           tavik::Ease::CircOut);
    }
};

void BM_SyncedExitWithMotionBlur(benchmark::State& state) {
    const QSize size(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)) * 3 / 5);
    Scene scene(size);
    tavik::qt::ScenePainter painter;
    std::vector<double> us;
    us.reserve(1 << 16);
    long long frame = 0;
    for (auto _ : state) {
        if (frame++ % EXIT_FRAMES == 0) scene.start_transition();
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
BENCHMARK(BM_SyncedExitWithMotionBlur)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
