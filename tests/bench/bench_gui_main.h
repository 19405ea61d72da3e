// The main() of the benchmarks that draw or load through Qt: an offscreen application (unless
// the caller chose a platform), then the benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>
#include <functional>

namespace bench {

// `before` runs once the arguments are read and before any timing (to write input files).
inline int run_gui_benchmarks(int argc, char** argv, const std::function<void()>& before = {}) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);  // fonts, pictures and the renderer need it
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (before) before();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
