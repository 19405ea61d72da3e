// MyVimbrel: the standalone player. Plays rsc/vimbrel.sho from the folder it was started from
// (the folder of this program) once its start button is pressed.
#include "player/player_main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "player/memory_limits.h"
#include "player/player_options.h"
#include "tavik/anim/clock.h"
#include "tavik/qt/process_settings.h"
#include "tavik/qt/qt_host.h"
#include "tavik/qt/stage_view.h"
#include "tavik/qt/trace_writer.h"
#include "tavik/scene/stage.h"

namespace {

// The start button the engine shows after a show, if it is on the stage: a visible
// "start_object" clip at the stage's top level.
tavik::NodePtr engine_start_button(const tavik::Stage& stage) {
    for (const auto& child : stage.root()->children())
        if (child->visible && child->name == "start_object") return child;
    return nullptr;
}

tavik::Point centre_of(const tavik::NodePtr& node) {
    auto b = node->bounds_in_stage();
    return {b.x + b.w / 2, b.y + b.h / 2};
}

}  // namespace

int main(int argc, char** argv) {
    // The help needs no screen: answer it before the platform starts (and fails without one).
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(vimbrel::player::player_usage().c_str(), stdout);
            return 0;
        }
    }
    vimbrel::player::limit_malloc_arenas();
    QApplication app(argc, argv);
    app.setApplicationName("MyVimbrel");
    tavik::qt::apply_process_settings();

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    std::string error;
    auto options = vimbrel::player::parse_player_options(args, error);
    if (!options) {
        std::fprintf(stderr, "MyVimbrel: %s\n%s", error.c_str(),
                     vimbrel::player::player_usage().c_str());
        return 2;
    }

    // The package folder: the document and its media lie in rsc/ beside the program.
    const QString package = QCoreApplication::applicationDirPath();
    tavik::qt::QtHost host;
    host.set_base_dir(package);
    // A sound server may take a second to start a stream: open it now, not at the first music.
    host.open_sound_output();

    tavik::Clock clock;
    tavik::Stage stage(host, clock);

    QFile trace_file;
    std::unique_ptr<vimbrel::trace::TraceWriter> tracer;
    if (!options->trace_file.empty()) {
        trace_file.setFileName(QString::fromStdString(options->trace_file));
        if (!trace_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "MyVimbrel: cannot write the trace to %s: %s\n",
                         options->trace_file.c_str(),
                         trace_file.errorString().toLocal8Bit().constData());
            return 2;
        }
        tracer = std::make_unique<vimbrel::trace::TraceWriter>(clock, [&](const std::string& line) {
            trace_file.write(line.data(), static_cast<qint64>(line.size()));
            trace_file.write("\n", 1);
            trace_file.flush();
        });
        host.set_observer(tracer.get());
        host.set_log_echo(options->verbose);
    }
    tavik::qt::set_engine_log_enabled(options->verbose);

    vimbrel::player::PlayerMain player(stage, [](const std::string& why) {
        std::fprintf(stderr, "MyVimbrel: %s\n", why.c_str());
    });

    tavik::qt::StageView view(stage);
    view.setWindowTitle(QDir(package).dirName() + QStringLiteral(" - MyVimbrel"));
    view.resize(800, 480);
    view.show();
    view.start();

    // Test drive: clicks on the start button, replays, quitting.
    auto click = [&](tavik::Point p) {
        if (tracer)
            tracer->note("click " + std::to_string(static_cast<int>(p.x)) + " " +
                         std::to_string(static_cast<int>(p.y)));
        stage.dispatch_click(p);
    };
    const tavik::Point start_centre = centre_of(player.start_btn());
    for (int ms : options->click_start_at) {
        if (ms == 0) continue;
        QTimer::singleShot(ms, &app, [&, start_centre] { click(start_centre); });
    }
    // Real key events through the window, as a keyboard would send them.
    for (int ms : options->keys_at) {
        QTimer::singleShot(ms, &app, [&] {
            if (tracer) tracer->note("keys Back Escape Backspace");
            for (Qt::Key k : {Qt::Key_Back, Qt::Key_Escape, Qt::Key_Backspace}) {
                QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
                QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
                QCoreApplication::sendEvent(&view, &press);
                QCoreApplication::sendEvent(&view, &release);
            }
        });
    }
    if (options->quit_after_ms > 0)
        QTimer::singleShot(options->quit_after_ms, &app, &QCoreApplication::quit);

    int replays_left = options->replays;
    bool show_over = false;
    if (options->replays > 0 || options->quit_after_close) {
        clock.add_frame_handler([&] {
            auto button = engine_start_button(stage);
            bool over = button != nullptr;
            if (over && !show_over) {
                if (replays_left > 0) {
                    --replays_left;
                    // Clicked from the event loop, not from inside the engine's frame.
                    QTimer::singleShot(0, &app, [&, button] { click(centre_of(button)); });
                } else if (options->quit_after_close) {
                    QTimer::singleShot(0, &app, &QCoreApplication::quit);
                }
            }
            show_over = over;
        });
    }

    player.init();
    // A click at 0 ms comes before the document can have arrived: loads complete only later.
    for (int ms : options->click_start_at)
        if (ms == 0) click(start_centre);

    int status = app.exec();
    host.set_observer(nullptr);
    return status;
}
