// The actions script: one user action per line, performed through the real widgets as a user
// would, with what happens printed ("msg LEVEL TEXT", "[T] log line", answers to `show` and
// `state`). Time is virtual: only `wait` moves the editor's clock, and loads finish before it
// moves, so a script gives the same output on every run. Network requests run in real time;
// `settle` waits (at most 30 s) until none is outstanding and every reply has been handled.
#pragma once

#include <QIODevice>
#include <QStringList>
#include <QTextStream>
#include <deque>
#include <functional>
#include <optional>

#include "tavik/qt/qt_host.h"
#include "tavik/qt/trace_writer.h"

namespace vimbrel::editor {

class EditorMain;

class ActionsRunner : public tavik::qt::QtHostObserver {
  public:
    // Hooks itself into the editor (exit, pickers, outside addresses, log, messages); call before
    // editor.init() so the start-up's log is printed too.
    // With `real_choosers`, a chooser with no `answer` queued opens for real (a test drives it
    // with real input); without, it is cancelled.
    ActionsRunner(EditorMain& editor, QTextStream& out, QTextStream& err,
                  bool real_choosers = false);
    ~ActionsRunner() override;

    // Runs every line; returns the exit code: 0 after the last line, the program's own code when
    // an action ends it, 2 for a line that cannot be read or names no control.
    int run(QIODevice& script);

    // Log lines and sound and video events, printed as vimbrel-render's trace prints them.
    void logged(const std::string& line) override { trace_.logged(line); }
    void sound_played(int slot, const std::string& address, int loops, double volume) override {
        trace_.sound_played(slot, address, loops, volume);
    }
    void sound_volume(int slot, double volume) override { trace_.sound_volume(slot, volume); }
    void sound_stopped(int slot) override { trace_.sound_stopped(slot); }
    void video_event(int stream_id, tavik::qt::VideoEvent event) override {
        trace_.video_event(stream_id, event);
    }

  private:
    // Performs one line; false ends the run with `code_`.
    bool perform(const QString& line, int number);
    bool fail(int number, const QString& why);
    void settle();
    // Real time until the editor's network work is done; false when `timeout_ms` ran out.
    bool settle_network(int timeout_ms);
    static constexpr int SETTLE_MS = 30000;
    void wait(double seconds);
    QString describe(const QString& name, QWidget* w) const;
    void click(QWidget* w);
    void type_into(QWidget* w, const QString& text);
    void key(int qt_key);
    void enter();
    // Whether `w` lies on a settings page that is not the open one (parked off the stage).
    bool on_closed_page(const QWidget* w) const;
    // "X Y W H" of `w` on the 800x480 stage; "off" when it is not on the stage.
    QString stage_rect(const QWidget* w) const;

    EditorMain& editor_;
    QTextStream& out_;
    QTextStream& err_;
    struct Answer {
        bool cancel = false;
        QStringList files;
    };
    std::deque<Answer> answers_;
    std::function<std::optional<QStringList>(const QString&)> real_pick_;
    std::optional<int> exit_code_;
    trace::TraceWriter trace_;
    int code_ = 0;
};

}  // namespace vimbrel::editor
