// The library's two costs that grow with the number of saved slideshows: opening the library's
// first page with 1,000 listed slideshows (thumbnails included), and the deletion scan over
// 1,000 listed slideshows of 20 slides each (every document read to protect shared media).
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <vector>

#include "bench_stats.h"
#include "editor/editor_main.h"
#include "editor/files/files_side.h"
#include "editor/storage.h"

namespace {

using vimbrel::editor::EditorMain;
using vimbrel::editor::Storage;

// Builds a complete storage folder on disk, starts an editor on it and times two of its
// operations. The Library fixture writes the user, the list, the slideshows and their thumbnails
// before it creates the editor, and both benchmarks drive that editor directly. Only the span
// between the two clock readings counts; preparing and tidying up between samples stay outside it.
constexpr int SHOWS = 1000, SLIDES = 20;

// QApplication keeps references to argc and argv, so they are static like the application itself.
// Later calls return the same instance, as a process may have only one.
QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_library";
    static char* argv[] = {name, nullptr};
    static QApplication a(argc, argv);
    return a;
}

void write(const QString& path, const QByteArray& bytes) {
    Storage::write_file(path, bytes);
}

// A slideshow of `slides` slides: its own pictures, one picture every slideshow shares.
QByteArray show(int n, int slides) {
    vimbrel::Document doc;
    for (int s = 0; s < slides; ++s) {
        vimbrel::SlideSettings settings;
        // Names carry the show and slide numbers: slide 3 of show 12 uses p12_3.jpg, while slide 0
        // of every show uses shared.jpg.
        const std::string name =
            s == 0 ? "shared.jpg" : "p" + std::to_string(n) + "_" + std::to_string(s) + ".jpg";
        settings.media_url = "vimbrel-storage:/vimbrel/rsc/" + name;
        settings.media_name = name;
        settings.music_line = std::string(vimbrel::NO_MUSIC);
        doc.store_slide(std::size_t(s), vimbrel::build_item_children(settings));
    }
    return QByteArray::fromStdString(doc.to_string());
}

// The list holds one entry more than `shows`: the leading corrupt.sho, for which the fixture
// writes no file.
QByteArray list_of(int shows) {
    QByteArray xml = "<slidelist><vimbrel next=\"1\">corrupt.sho</vimbrel>";
    for (int n = 0; n < shows; ++n)
        xml += "<vimbrel>show_" + QByteArray::number(n) + ".sho</vimbrel>";
    return xml + "</slidelist>";
}

// `dir` is declared before `editor`, so the editor is destroyed first and the temporary folder is
// removed only after it.
struct Library {
    QTemporaryDir dir;
    std::unique_ptr<EditorMain> editor;
    QString vimbrel(const QString& name) const { return dir.filePath("p/vimbrel/" + name); }

    explicit Library(int slides) {
        app();
        write(vimbrel("vimbrel_user.xml"), "<user><name>Ann</name><email>a@b.c</email></user>");
        write(vimbrel("slidelist.xml"), list_of(SHOWS));
        QImage thumb(160, 53, QImage::Format_RGB32);
        thumb.fill(Qt::darkCyan);
        for (int n = 0; n < SHOWS; ++n) {
            write(vimbrel("show_" + QString::number(n) + ".sho"), show(n, slides));
            thumb.save(vimbrel("show_" + QString::number(n) + "__thumb.jpg"), "JPEG", 100);
        }
        editor = std::make_unique<EditorMain>(
            Storage(VIMBREL_SOURCE_DIR, dir.filePath("p"), dir.filePath("d")),
            vimbrel::editor::EditorSettings{});
        editor->host().set_log_echo(false);
        editor->init();
    }
};

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_LibraryFirstPage(benchmark::State& state) {
    Library library(2);
    std::vector<double> samples;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        library.editor->ShowTileList();
        const double ms = ms_since(t0);
        state.SetIterationTime(ms / 1000);
        samples.push_back(ms);
        library.editor->HideTileList();
        // Events queued by showing and hiding the list are delivered here, outside the timed span,
        // so they do not run into the next sample.
        QCoreApplication::processEvents();
    }
    bench::report_percentiles(state, samples, "median_ms");
}

void BM_DeletionScan(benchmark::State& state) {
    Library library(SLIDES);
    // The doomed slideshow is listed last, so every other one is read before it goes.
    const QString doomed = "doomed.sho";
    // SHOWS is one past the last listed number (0 to 999), so the pictures p1000_1.jpg to
    // p1000_19.jpg belong to no other slideshow.
    const QByteArray doomed_show = show(SHOWS, SLIDES);
    std::vector<double> samples;
    for (auto _ : state) {
        // The scan deletes what it is given, so the document, the list entry and the pictures are
        // written anew for each iteration, before the clock starts.
        write(library.vimbrel(doomed), doomed_show);
        write(library.vimbrel("slidelist.xml"),
              list_of(SHOWS).replace("</slidelist>", "<vimbrel>doomed.sho</vimbrel></slidelist>"));
        // Starts at 1 because slide 0 uses the shared picture, which is never written to disk.
        for (int s = 1; s < SLIDES; ++s)
            write(library.vimbrel(QString("rsc/p%1_%2.jpg").arg(SHOWS).arg(s)), "jpg");
        const auto t0 = std::chrono::steady_clock::now();
        library.editor->files().scanAndDelete(doomed);
        const double ms = ms_since(t0);
        state.SetIterationTime(ms / 1000);
        samples.push_back(ms);
    }
    // Only the doomed show's 19 pictures are ever written to rsc, so one file left there means
    // that a scan missed it.
    if (QDir(library.vimbrel("rsc")).entryList(QDir::Files).size() != 0)
        state.SkipWithError("the doomed slideshow's own pictures were not all deleted");
    bench::report_percentiles(state, samples, "median_ms");
}

}  // namespace

BENCHMARK(BM_LibraryFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_DeletionScan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_MAIN();
