// The box blur the renderer applies to a motion-blurred layer each frame, on premultiplied
// noise: the 800x480 stage's layer (800x533 at radius 3, 2), the 1600x960 stage's at full
// resolution (1600x1067 at 7, 4) and a wide blur (400x240 at 40, 40). The cost does not depend
// on the pixels, so each iteration blurs the previous one's result. Each with the best
// instructions of the processor (simd:0) and with the x86-64 baseline alone (simd:1).
//
// The blends of a heavy frame drawn straight into its pixels: 468 snowflake rasters of 20 to 70
// pixels (thin antialiased arms, mostly clear; each its own, as turned rasters are), half at
// opacity 1 and half at 0.5 to 1, at random places over a 1600x960 RGB32 frame, the places new
// each iteration; an opaque picture fading in over the whole frame; and an 800x480 layer (a
// picture with soft, half-clear edges) stretched over the whole frame at opacity 1 and 0.7. Each
// with the best instructions (simd:0), SSE2 (simd:1) and plain C++ (simd:2).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <cmath>
#include <vector>

#include "tavik/qt/render/direct_pixels.h"
#include "tavik/qt/render/image_effects.h"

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

// A six-armed flake of `size` pixels turned by `degrees`, premultiplied white.
QImage flake(int size, double degrees) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(size / 2.0, size / 2.0);
    p.rotate(degrees);
    p.scale(size / 24.0, size / 24.0);
    QPainterPath arm;
    arm.moveTo(0, 0);
    arm.lineTo(0, -10.5);
    for (const double y : {-7.0, -3.5}) {
        arm.moveTo(0, y);
        arm.lineTo(-2.4, y - 2.1);
        arm.moveTo(0, y);
        arm.lineTo(2.4, y - 2.1);
    }
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 6; ++i) {
        p.drawPath(arm);
        p.rotate(60);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(0, 0), 2, 2);
    return img;
}

QImage frame(QImage::Format format) {
    QImage img(1600, 960, format);
    img.fill(QColor(40, 90, 160));
    return img;
}

void BM_BlendFlakes(benchmark::State& state) {
    QRandomGenerator rng(11);
    struct Flake {
        QImage raster;
        double opacity;
    };
    std::vector<Flake> flakes;
    for (int i = 0; i < 468; ++i)
        flakes.push_back({flake(20 + static_cast<int>(rng.bounded(51)), rng.bounded(360.0)),
                          i % 2 ? 1.0 : 0.5 + rng.bounded(0.5)});
    std::vector<QPoint> places(flakes.size() * 16);
    for (QPoint& at : places)
        at = QPoint(static_cast<int>(rng.bounded(1640)) - 40,
                    static_cast<int>(rng.bounded(1000)) - 40);
    QImage target = frame(QImage::Format_RGB32);
    QPainter p(&target);
    const tavik::qt::DirectPixels direct(p, target, target.rect());
    const auto simd = static_cast<tavik::qt::SimdLevel>(state.range(0));
    std::size_t next = 0;
    for (auto _ : state) {
        for (const Flake& f : flakes) {
            tavik::qt::blend_over(direct, places[next], f.raster, f.opacity, simd);
            next = (next + 1) % places.size();
        }
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_BlendFlakes)->ArgName("simd")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// A picture fading in: an opaque 1600x960 picture over the whole frame at opacity 0.6.
void BM_BlendPicture(benchmark::State& state) {
    QImage picture(1600, 960, QImage::Format_RGB32);
    QRandomGenerator rng(3);
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) row[x] = rng.generate() | 0xff000000u;
    }
    QImage target = frame(QImage::Format_RGB32);
    QPainter p(&target);
    const tavik::qt::DirectPixels direct(p, target, target.rect());
    const auto simd = static_cast<tavik::qt::SimdLevel>(state.range(0));
    for (auto _ : state) {
        tavik::qt::blend_over(direct, QPoint(0, 0), picture, 0.6, simd);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_BlendPicture)->ArgName("simd")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// A picture that moves: its pixels opaque, its left and right eighths fading out.
QImage layer() {
    QImage img(800, 480, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator rng(5);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int edge = std::min(x, img.width() - 1 - x);
            const int a = std::min(255, edge * 255 / 100);
            auto c = [&] { return static_cast<int>(rng.bounded(a + 1)); };
            row[x] = qRgba(c(), c(), c(), a);
        }
    }
    return img;
}

void BM_StretchLayer(benchmark::State& state) {
    const QImage src = layer();
    const double opacity = static_cast<double>(state.range(0)) / 10;
    const auto simd = static_cast<tavik::qt::SimdLevel>(state.range(1));
    QImage target = frame(QImage::Format_RGB32);
    QPainter p(&target);
    const tavik::qt::DirectPixels direct(p, target, target.rect());
    for (auto _ : state) {
        tavik::qt::stretch_twice_over(direct, QPoint(0, 0), src, opacity, simd);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_StretchLayer)
    ->ArgNames({"opacity_tenths", "simd"})
    ->ArgsProduct({{10, 7}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
