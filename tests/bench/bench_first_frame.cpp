// The wait for a show's first picture: a 6000x4000 JPEG (made once in a temporary folder: a
// gradient with texture and noise at quality 90, so it decodes as a photo does) decoded alone at
// its shown size through QtHost::load_image, against a real in-app XMLPlayer from init_preview()
// until the first frame at which the slide's picture is on the stage, and a standalone one
// playing a package of two such photos (the pre-fetch of both files, then slide 0's picture
// on the stage). The clock is driven as
// vimbrel-render drives it: loads take no virtual time, every frame runs at once after them.
// Medians over the iterations are in the counters.
#include <benchmark/benchmark.h>
#include "bench/bench_gui_main.h"
#include "bench/bench_photo.h"
#include "bench/bench_stats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/document.h"
#include "tavik/anim/clock.h"
#include "tavik/qt/media/pictures_ahead.h"
#include "tavik/qt/qt_host.h"
#include "tavik/scene/stage.h"
#include "tavik/xml_player.h"

namespace {

using Wall = std::chrono::steady_clock;

double ms_since(Wall::time_point t0) {
    return std::chrono::duration<double, std::milli>(Wall::now() - t0).count();
}

using bench::photo_file;

// Between two starts: the decodes ahead that the last show began (its next slide's picture) run
// to their end untimed, as a player starts in a process of its own.
void settle(tavik::qt::QtHost& host) {
    if (auto* ahead = host.pictures_ahead()) ahead->wait_for_decodes();
}

// A zoom-in slide with its picture fitted: the engine asks for 800x480, fitted, zoom 2.
tavik::ImageHint zoom_in_fitted_hint() {
    tavik::ImageHint hint;
    hint.target = {tavik::XMLPlayer::HOLDER_DEF_W, tavik::XMLPlayer::HOLDER_DEF_H};
    hint.cover = false;
    hint.zoom = 2;
    return hint;
}

void BM_DecodeAtShownSize(benchmark::State& state) {
    const std::string path = photo_file().toStdString();
    tavik::qt::QtHost host;
    host.set_log_echo(false);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = Wall::now();
        bool done = false;
        tavik::LoadCallbacks<tavik::ImagePtr> cb;
        cb.done = [&](tavik::ImagePtr image) { done = image && image->width() == 6000; };
        auto load = host.load_image(path, zoom_in_fitted_hint(), std::move(cb));
        host.wait_for_loads();
        if (!done) {
            state.SkipWithError("the picture did not load");
            break;
        }
        const double t = ms_since(t0);
        state.SetIterationTime(t / 1000);
        ms.push_back(t);
    }
    bench::report_percentiles(state, ms, "median_ms");
    state.counters["file_mb"] = QFileInfo(photo_file()).size() / 1048576.0;
}
BENCHMARK(BM_DecodeAtShownSize)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_InitPreviewToFirstEntryFrame(benchmark::State& state) {
    vimbrel::SlideSettings slide;
    slide.media_url = photo_file().toStdString();
    slide.media_name = "photo_24mp.jpg";
    slide.music_line = std::string(vimbrel::NO_MUSIC);
    slide.music_fadeout = false;
    slide.entry_effect = "fade-in";
    slide.crop = false;  // fitted
    slide.slide_effect = "zoom-in";
    auto doc = std::make_shared<vimbrel::Document>();
    doc->store_slide(0, vimbrel::build_item_children(slide));
    const std::shared_ptr<const vimbrel::Document> show = doc;

    // One host for every show, as an application keeps it, and as the decoding case does.
    tavik::qt::QtHost host;
    host.set_silent(true);
    host.set_log_echo(false);
    std::vector<double> to_tween_ms, to_media_ms;
    for (auto _ : state) {
        tavik::Clock clock(tavik::DEFAULT_FRAME_RATE);
        tavik::Stage stage(host, clock);
        tavik::XMLPlayer player(nullptr, nullptr, nullptr, stage, show, true);
        bool entry_tween = false, media_on_stage = false;
        double tween_ms = 0;
        const auto t0 = Wall::now();
        player.set_step_observer([&](std::string_view step, int) {
            if (step == "add_entry_tween") {
                entry_tween = true;
                tween_ms = ms_since(t0);
            }
            if (step == "entry_callbacks") media_on_stage = true;
        });
        player.init_preview();
        while (!media_on_stage && !player.closed() && clock.now() < 10) {
            host.wait_for_loads();
            clock.advance_to(clock.next_frame_time());
        }
        const double t = ms_since(t0);
        if (!entry_tween || !media_on_stage || player.holder(0)->child_count() < 2) {
            state.SkipWithError("the slide's picture never reached the stage");
            break;
        }
        state.SetIterationTime(t / 1000);
        to_tween_ms.push_back(tween_ms);
        to_media_ms.push_back(t);
        player.ClosePreview();
        settle(host);
    }
    bench::report_percentiles(state, to_tween_ms, "entry_tween_median_ms");
    bench::report_percentiles(state, to_media_ms, "media_on_stage_median_ms");
}
BENCHMARK(BM_InitPreviewToFirstEntryFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

// The standalone player's start: a package of two 24 MP photos, pre-fetched behind the progress
// bar (every file read whole), then slide 0's picture loaded and put on the stage.
struct Package {
    QString dir;
    std::shared_ptr<const vimbrel::Document> show;
};
const Package& two_photo_package() {
    static QTemporaryDir dir;
    static const Package package = [] {
        QDir(dir.path()).mkpath(QStringLiteral("rsc"));
        auto doc = std::make_shared<vimbrel::Document>();
        for (int i = 0; i < 2; ++i) {
            const QString name = QStringLiteral("photo_%1.jpg").arg(i);
            const QString file = QDir(dir.path()).filePath(QStringLiteral("rsc/") + name);
            if (i == 0 ? !QFile::copy(photo_file(), file)
                       : !bench::photo(6000, 4000, 0x9E3779B9u).save(file, "JPEG", 90))
                throw std::runtime_error("cannot write the benchmark's package");
            vimbrel::SlideSettings slide;
            slide.media_url = QUrl::fromLocalFile(file).toString().toStdString();
            slide.media_name = name.toStdString();
            slide.media_bytes = QFileInfo(file).size();
            slide.music_line = std::string(vimbrel::NO_MUSIC);
            slide.music_fadeout = false;
            slide.entry_effect = "fade-in";
            slide.crop = false;
            slide.slide_effect = "zoom-in";
            doc->store_slide(static_cast<std::size_t>(i), vimbrel::build_item_children(slide));
        }
        return Package{dir.path(), doc};
    }();
    return package;
}

void BM_PackageStartToFirstEntryFrame(benchmark::State& state) {
    const auto& show = two_photo_package().show;
    tavik::qt::QtHost host;
    host.set_silent(true);
    host.set_log_echo(false);
    host.set_base_dir(two_photo_package().dir);
    std::vector<double> to_media_ms;
    for (auto _ : state) {
        tavik::Clock clock(tavik::DEFAULT_FRAME_RATE);
        tavik::Stage stage(host, clock);
        tavik::XMLPlayer player(nullptr, nullptr, nullptr, stage, show, false, "rsc/");
        bool media_on_stage = false;
        const auto t0 = Wall::now();
        player.set_step_observer([&](std::string_view step, int n) {
            if (step == "entry_callbacks" && n == 0) media_on_stage = true;
        });
        player.init_preview();
        while (!media_on_stage && !player.closed() && clock.now() < 10) {
            host.wait_for_loads();
            clock.advance_to(clock.next_frame_time());
        }
        const double t = ms_since(t0);
        if (!media_on_stage || player.holder(0)->child_count() < 2) {
            state.SkipWithError("the slide's picture never reached the stage");
            break;
        }
        state.SetIterationTime(t / 1000);
        to_media_ms.push_back(t);
        player.ClosePreview();
        settle(host);
    }
    bench::report_percentiles(state, to_media_ms, "media_on_stage_median_ms");
}
BENCHMARK(BM_PackageStartToFirstEntryFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::run_gui_benchmarks(argc, argv,
                                     [] { two_photo_package(); });  // written before any timing
}
