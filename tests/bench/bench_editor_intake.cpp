// Taking a 24 MP photo into the editor until it shows in the thumb holder (the copy into private
// storage, the load and the decode at the size that covers the 400x240 holder, the fit), against
// decoding the same file at the holder's size alone. The photo (6000x4000, noisy test pattern,
// JPEG about as large as a camera's) is made once by the ffmpeg command line.
#include <benchmark/benchmark.h>
#include "bench/bench_stats.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "editor/editor_main.h"
#include "tavik/qt/media/qt_image.h"

namespace {

using Wall = std::chrono::steady_clock;

double ms_since(Wall::time_point t0) {
    return std::chrono::duration<double, std::milli>(Wall::now() - t0).count();
}

// Created on first use and shared by the photo and the editor's storage folders; the directory is
// deleted with its contents when the static is destroyed at exit.
QTemporaryDir& work() {
    static QTemporaryDir dir;
    return dir;
}

// The lambda runs on the first call only. If it throws, the static stays uninitialised and the
// next call tries again.
const QString& photo_file() {
    static const QString path = [] {
        const QString p = work().filePath("photo 24mp.jpg");
        const int rc =
            QProcess::execute("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                         "-i", "testsrc2=s=6000x4000,noise=alls=24:allf=u",
                                         "-frames:v", "1", "-q:v", "3", p});
        // QProcess::execute returns a negative code when the program cannot start or crashes, so a
        // missing ffmpeg ends here as well.
        if (rc != 0 || !QFileInfo::exists(p)) throw std::runtime_error("ffmpeg made no photo");
        return p;
    }();
    return path;
}

// Covering takes the larger of 400/6000 and 240/4000, so the width decides and the smallest
// covering size is about 400x267.
tavik::ImageHint holder_hint() {
    tavik::ImageHint hint;
    hint.target = {400, 240};
    hint.cover = true;
    return hint;
}

void BM_DecodeAtHolderSize(benchmark::State& state) {
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = Wall::now();
        QFile f(photo_file());
        if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the photo");
        // Reading the file from disk is part of the sample, not just the decode.
        auto decoded = tavik::qt::decode_image(f.readAll(), holder_hint(), 1);
        benchmark::DoNotOptimize(decoded.pixels.bits());
        ms.push_back(ms_since(t0));
    }
    bench::report_percentiles(state, ms, "median_ms");
    state.counters["file_mb"] = QFileInfo(photo_file()).size() / 1048576.0;
}

// The same decode through the host's asynchronous load, as the holder asks for it.
void BM_HostLoadAtHolderSize(benchmark::State& state) {
    tavik::qt::QtHost host;
    host.set_log_echo(false);
    const std::string address = QUrl::fromLocalFile(photo_file()).toString().toStdString();
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = Wall::now();
        // Only the success callback sets this, and it does so by reference; a failed load throws
        // instead of leaving the wait below without an end.
        bool done = false;
        tavik::LoadCallbacks<tavik::ImagePtr> cb;
        cb.done = [&](tavik::ImagePtr) { done = true; };
        cb.failed = [](const std::string& e) { throw std::runtime_error(e); };
        auto load = host.load_image(address, holder_hint(), std::move(cb));
        while (!done) host.wait_for_loads(1);
        ms.push_back(ms_since(t0));
    }
    bench::report_percentiles(state, ms, "median_ms");
}

void BM_IntakeUntilShown(benchmark::State& state) {
    using vimbrel::editor::EditorMain;
    using vimbrel::editor::Storage;
    Storage storage(VIMBREL_SOURCE_DIR, work().filePath("private"), work().filePath("documents"));
    EditorMain editor(storage, {});
    editor.host().set_log_echo(false);
    editor.init();
    // Loads begun by init finish here, so they do not run into the first sample.
    editor.host().wait_for_loads();
    // Answers the file choice with the photo at once, so no dialog waits for a user.
    editor.pick_files = [](const QString&) {
        return std::optional<QStringList>(QStringList{photo_file()});
    };
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = Wall::now();
        // The sample runs from this call until the holder reports an image; the loop keeps both
        // the host's loads and Qt's queued events moving, one short wait at a time.
        editor.ImageBrowseBox();
        while (editor.thumb_holder_content() != EditorMain::IMAGE_CONTENT) {
            editor.host().wait_for_loads(1);
            QCoreApplication::processEvents();
        }
        ms.push_back(ms_since(t0));
        // The sample is already taken, and the pause keeps the reset out of the library's own
        // timing as well. Without the reset, the next pass could find the previous picture and
        // stop waiting at once.
        state.PauseTiming();
        editor.reset_slide();
        state.ResumeTiming();
    }
    bench::report_percentiles(state, ms, "median_ms");
}

// Real time counts the waiting for loads, which the CPU time of the main thread would leave out.
BENCHMARK(BM_DecodeAtHolderSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostLoadAtHolderSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IntakeUntilShown)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin when constructed; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Initialize removes the flags it knows from argv, so whatever remains is reported as an
    // error.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
