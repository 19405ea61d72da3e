// Memory over replays: the standalone player's shell (PlayerMain, as MyVimbrel builds it) plays
// the sample package on the Qt host, offscreen, and its engine's start button is pressed after
// every show, 200 shows in all. The clock is virtual (loads take no virtual time, as in
// vimbrel-render) and the stage is drawn once per second of show time, so the run takes minutes
// rather than hours. The counters are the process's resident memory after the first show and
// after the last one, and the growth between them. Like MyVimbrel, the process caps glibc's
// malloc arenas first, and the shell gives freed memory back at every replay
// (player/memory_limits.h).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>

#include "player/memory_limits.h"
#include "player/player_main.h"
#include "tavik/anim/clock.h"
#include "tavik/qt/qt_host.h"
#include "tavik/qt/render/scene_painter.h"
#include "tavik/scene/stage.h"

namespace {

constexpr int SHOWS = 200;

double resident_mb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// The package as the export writes it: the document and every sample file in rsc/.
bool make_package(const QString& root) {
    const QString rsc = root + "/rsc/";
    if (!QDir().mkpath(rsc)) return false;
    if (!QFile::copy(VIMBREL_SOURCE_DIR "/helpers/sample_sho/sample_slideshow.sho",
                     rsc + "vimbrel.sho"))
        return false;
    const QDir media(VIMBREL_SOURCE_DIR "/helpers/sample_rsc");
    for (const QString& name : media.entryList(QDir::Files))
        if (!QFile::copy(media.filePath(name), rsc + name)) return false;
    return true;
}

void BM_ReplaysOfTheSampleShow(benchmark::State& state) {
    QTemporaryDir dir;
    if (!make_package(dir.path())) {
        state.SkipWithError("cannot make the sample package");
        return;
    }
    for (auto _ : state) {
        tavik::qt::QtHost host;
        host.set_base_dir(dir.path());
        host.set_silent(true);
        host.set_log_echo(false);
        tavik::Clock clock;
        tavik::Stage stage(host, clock);
        tavik::qt::ScenePainter painter;
        vimbrel::player::PlayerMain shell(
            stage, [&](const std::string& why) { state.SkipWithError(why.c_str()); });
        auto settle = [&] {
            while (host.pending_loads() > 0) host.wait_for_loads(10000);
        };
        shell.init();
        settle();
        stage.dispatch_click({400, 240});  // the shell's start button

        double first = 0;
        for (int show = 1; show <= SHOWS && shell.engine(); ++show) {
            while (!shell.engine()->closed()) {
                settle();
                clock.advance_to(clock.next_frame_time());
                if (clock.frame() % clock.fps() == 0)
                    benchmark::DoNotOptimize(painter.render(*stage.root(), QSize(800, 480)));
            }
            if (show == 1) first = resident_mb();
            if (show < SHOWS) stage.dispatch_click({400, 240});  // the engine's start button
        }
        const double last = resident_mb();
        state.counters["rss_first_show_MB"] = first;
        state.counters["rss_after_200_MB"] = last;
        state.counters["growth_percent"] = first > 0 ? (last - first) / first * 100 : 0;
    }
}
BENCHMARK(BM_ReplaysOfTheSampleShow)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    vimbrel::player::limit_malloc_arenas();  // as MyVimbrel does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
