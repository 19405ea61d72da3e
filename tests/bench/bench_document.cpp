// Reading and writing a 1,000-slide show, the largest the editor is expected to hold.
#include <benchmark/benchmark.h>

#include <string>

#include "document/document.h"

namespace {

// Each field depends on n alone, so every call builds the same document. The parse and write
// benchmarks use it as untimed setup, while the build benchmark times the whole function.
vimbrel::Document thousand_slides() {
    vimbrel::Document doc;
    vimbrel::SlideSettings s;
    s.music_line = "vimbrel-storage:/vimbrel/rsc/song.mp3";
    s.music_name = "song.mp3";
    s.music_bytes = 2048000;
    // One settings object serves all slides: the music fields keep their values, and each pass
    // overwrites only the media fields and the caption.
    for (std::size_t n = 0; n < 1000; ++n) {
        s.media_name = "photo_" + std::to_string(n) + ".jpg";
        s.media_url = "vimbrel-storage:/vimbrel/rsc/" + s.media_name;
        s.media_bytes = 1500000 + static_cast<long long>(n);
        s.caption_text = "Slide " + std::to_string(n) + ": sun & sea <3";
        doc.store_slide(n, vimbrel::build_item_children(s));
    }
    return doc;
}

void BM_Parse1000Slides(benchmark::State& state) {
    // Made before the loop, so building and writing stay out of the parse time.
    const std::string text = thousand_slides().to_string();
    for (auto _ : state) benchmark::DoNotOptimize(vimbrel::Document::parse(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Parse1000Slides)->Unit(benchmark::kMillisecond);

void BM_Write1000Slides(benchmark::State& state) {
    const vimbrel::Document doc = thousand_slides();
    // The document never changes between iterations, so the last size stands for each of them in
    // the throughput below.
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = doc.to_string();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Write1000Slides)->Unit(benchmark::kMillisecond);

void BM_Build1000Slides(benchmark::State& state) {
    // Destroying the temporary document falls inside the measured time too.
    for (auto _ : state) benchmark::DoNotOptimize(thousand_slides());
}
BENCHMARK(BM_Build1000Slides)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
