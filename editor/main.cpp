// vimbrel: the editor. In a window by default; with --actions it runs a script of user actions
// on a virtual clock and prints what happens (tests, batch use).
#include <QApplication>
#include <QFile>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "editor/actions.h"
#include "editor/editor_main.h"
#include "editor/stage_scene.h"
#include "tavik/qt/process_settings.h"

namespace {

const char* const USAGE =
    "usage: vimbrel [--storage DIR] [--documents DIR] [--service URL] [--actions FILE|-]\n"
    "\n"
    "  --storage DIR      private storage root (the slideshow list is DIR/vimbrel/slidelist.xml,\n"
    "                     the media DIR/vimbrel/rsc/); default: the application data folder\n"
    "  --documents DIR    documents root (downloads, exported packages); default: Documents\n"
    "  --service URL      base address of the web service\n"
    "  --actions FILE     run the user actions in FILE (\"-\": standard input) on a virtual\n"
    "                     clock through the real controls, print what happens, and exit:\n"
    "                     0 after the last line, the program's own code when an action ends\n"
    "                     it, 2 for a line that cannot be read or names no control\n"
    "  --real-choosers    with --actions: a file chooser with no `answer` queued opens for\n"
    "                     real instead of being cancelled\n"
    "  --quit-when-shown  exit as soon as the main screen has been shown (start-up timing)\n"
    "  --help             show this text\n";

// An empty string stands for an option that was not given; main tests for that, so an empty value
// after --actions or --service acts like leaving the option out.
struct Options {
    QString storage, documents, service, actions;
    bool quit_when_shown = false;
    bool real_choosers = false;
};

// Only the environment is looked at; no connection to a display is tried. QT_QPA_PLATFORM counts
// because it names the Qt platform plugin outright, so a caller who sets it to offscreen passes
// without a screen.
bool has_display() {
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") ||
           std::getenv("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        // Takes the next argument and moves i past it, so the loop does not read it as an option.
        // When the option is the last argument, i stays where it is and the error below names the
        // option itself. The value is taken whatever it looks like: "--storage --help" stores
        // "--help".
        auto value = [&](QString& into) {
            if (i + 1 >= argc) return false;
            into = QString::fromLocal8Bit(argv[++i]);
            return true;
        };
        bool ok = true;
        if (a == "--help" || a == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (a == "--storage") {
            ok = value(o.storage);
        } else if (a == "--documents") {
            ok = value(o.documents);
        } else if (a == "--service") {
            ok = value(o.service);
        } else if (a == "--actions") {
            ok = value(o.actions);
        } else if (a == "--real-choosers") {
            o.real_choosers = true;
        } else if (a == "--quit-when-shown") {
            o.quit_when_shown = true;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "vimbrel: cannot read the option %s\n%s", argv[i], USAGE);
            return 2;
        }
    }
    const bool scripted = !o.actions.isEmpty();
    if (!has_display()) {
        if (!scripted) {
            std::fputs(
                "vimbrel: no display (DISPLAY and WAYLAND_DISPLAY are empty): the editor "
                "needs a screen.\nvimbrel: run it on a desktop, or under a virtual display: "
                "xvfb-run -a make run\n",
                stderr);
            return 1;
        }
        // Must come before the QApplication is made, since Qt picks its platform plugin there. A
        // scripted run still needs widgets, but nobody has to see them.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    // The preview advert's web engine, loaded later, shares the window's graphics contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    app.setApplicationName("vimbrel");
    tavik::qt::apply_process_settings();

    // Declared outside the if because the runner reads from it at the end of main, long after it
    // was opened.
    QFile script;
    if (scripted) {
        // The comma expression sets the file name and then yields the result of open(), so both
        // branches give one bool.
        const bool opened = o.actions == "-"
                                ? script.open(stdin, QIODevice::ReadOnly)
                                : (script.setFileName(o.actions), script.open(QIODevice::ReadOnly));
        // Checked before the editor is built, so an unreadable script ends the program with code 2
        // and no editor is ever made.
        if (!opened) {
            std::fprintf(stderr, "vimbrel: cannot read the actions %s\n",
                         o.actions.toLocal8Bit().constData());
            return 2;
        }
    }

    vimbrel::editor::EditorSettings settings;
    // Without the option the default base in EditorSettings stays. Trailing slashes are cut one by
    // one, so a base ending in "/api//" ends in "/api".
    if (!o.service.isEmpty()) {
        while (o.service.endsWith('/')) o.service.chop(1);
        settings.service_base = o.service;
    }
    // The order of these locals matters: they are destroyed in reverse, so the view goes before
    // the scene it shows, and the scene before the editor whose stage it was given.
    vimbrel::editor::EditorMain editor(vimbrel::editor::Storage::defaults(o.storage, o.documents),
                                       settings);
    vimbrel::editor::StageScene scene(editor.stage(), editor.stage_widget());
    vimbrel::editor::EditorView view(&scene);
    editor.set_key_window(&view);
    editor.set_overlay_view(&view);
    view.on_close = [&] { editor.guard("ConfirmCloseApp", [&] { editor.ConfirmCloseApp(); }); };

    QTextStream out(stdout), err(stderr);
    std::unique_ptr<vimbrel::editor::ActionsRunner> runner;
    if (scripted)
        runner =
            std::make_unique<vimbrel::editor::ActionsRunner>(editor, out, err, o.real_choosers);

    editor.init();
    view.show();
    // A scripted run leaves here: it opens no sound output, does not start the view's clock, and
    // ignores --quit-when-shown.
    if (scripted) return runner->run(script);

    // A sound server may take a second to start a stream: open it now, not at the first preview.
    editor.host().open_sound_output();
    view.start_clock(editor.stage());
    // exit() has no effect before exec() has entered the event loop, so the call is queued with a
    // zero timer and runs once the loop turns.
    if (o.quit_when_shown) QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    return app.exec();
}
