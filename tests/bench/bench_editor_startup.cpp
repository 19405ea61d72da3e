// The editor's start: from starting the process to the main screen shown (offscreen), on fresh
// and on set-up private storage. Each iteration runs `vimbrel --quit-when-shown`.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <vector>

#include "bench_stats.h"

namespace {

// Times whole editor processes from outside. start_ms launches one on a given storage folder,
// blocks until the wait for its exit returns, and gives the wall time in milliseconds. The
// benchmark hands that time to manual timing and also keeps it as a sample for the median. One
// untimed start comes before the loop, so the later-run case measures storage that an earlier
// start has used.
double start_ms(const QString& storage) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    const auto t0 = std::chrono::steady_clock::now();
    p.start(QStringLiteral(VIMBREL_EDITOR), {"--storage", storage, "--quit-when-shown"});
    p.waitForFinished(30000);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_EditorStart(benchmark::State& state, bool first_run) {
    QTemporaryDir dir;
    const QString registered = dir.filePath("registered");
    start_ms(registered);  // sets the storage up once
    std::vector<double> samples;
    int n = 0;
    for (auto _ : state) {
        // The counter gives fresh0, fresh1 and so on, so a first run never meets storage left by
        // an earlier iteration.
        const QString storage =
            first_run ? dir.filePath("fresh" + QString::number(n++)) : registered;
        const double ms = start_ms(storage);
        // Manual time is in seconds: 850 ms goes in as 0.85.
        state.SetIterationTime(ms / 1000.0);
        samples.push_back(ms);
    }
    bench::report_percentiles(state, samples, "median_ms");
}

}  // namespace

BENCHMARK_CAPTURE(BM_EditorStart, first_run, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);
BENCHMARK_CAPTURE(BM_EditorStart, later_run, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
