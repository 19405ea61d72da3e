// Percentile counters from per-iteration times, shared by the frame benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bench {

// Sorts `samples` and reports their median (and, when p99_name is given, the 99th percentile).
inline void report_percentiles(benchmark::State& state, std::vector<double>& samples,
                               const std::string& median_name, const std::string& p99_name = {}) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    state.counters[median_name] = samples[samples.size() / 2];
    if (!p99_name.empty())
        state.counters[p99_name] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

}  // namespace bench
