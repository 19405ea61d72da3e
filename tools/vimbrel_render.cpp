// vimbrel-render: plays a show headless on a virtual clock, as fast as the machine allows, and
// prints its trace or writes snapshots of the stage. See render_options.h for the command line.
#include <QGuiApplication>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "folder_show.h"
#include "render_options.h"
#include "render_run.h"
#include "show_source.h"
#include "tavik/qt/process_settings.h"

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = vimbrel::render::parse_options(args, error);
    if (!options) {
        // The reason and the synopsis; --help gives the whole text.
        std::fprintf(stderr, "vimbrel-render: %s\n%s", error.c_str(),
                     vimbrel::render::short_usage().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(vimbrel::render::usage().c_str(), stdout);
        return 0;
    }

    // Read before the application starts, so an unreadable show gives its one line and nothing
    // of the platform's start-up chatter.
    QString why;
    std::optional<vimbrel::render::ShowSource> show;
    if (options->from.empty())
        show = vimbrel::render::open_show(QString::fromLocal8Bit(options->show.c_str()), why);
    else
        show = vimbrel::render::make_folder_show(*options, why);
    if (!show) {
        std::fprintf(stderr, "vimbrel-render: %s\n", why.toLocal8Bit().constData());
        return 2;
    }
    // A show made only to be saved or packaged is not played.
    if (!options->from.empty() && !options->trace && options->output.empty() &&
        options->snapshots.empty())
        return 0;

    // Headless by nature: no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    tavik::qt::apply_process_settings();
    // The encoder's and the muxer's statistics are not ours to print; their errors are.
    av_log_set_level(AV_LOG_ERROR);
    return vimbrel::render::run_show(*options, *show);
}
