/*
 * Plays a text script against a running editor, one action per line, and prints what happens. The
 * constructor points the editor's hooks for exit, links and file choosing at the runner, then run
 * hands each line to perform, which first lets pending work finish and then drives the widgets by
 * clicks, key events or direct editor calls. A line that cannot be carried out as written ends the
 * script with code 2, while an action the editor cannot take at that moment is only reported in
 * the output. Answers for file choosers are queued, so they must stand before the action that
 * opens the chooser.
 */
#include "editor/actions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <cmath>
#include <memory>

#include "editor/controls.h"
#include "editor/editor_main.h"
#include "editor/message_box.h"
#include "editor/online/network_client.h"

namespace vimbrel::editor {

namespace {

// A level other than the three named ones is printed as ERROR.
const char* level_name(int level) {
    switch (level) {
        case MessageBox::NOTIFY:
            return "NOTIFY";
        case MessageBox::SUCCESS:
            return "SUCCESS";
        case MessageBox::QUESTION:
            return "QUESTION";
        default:
            return "ERROR";
    }
}

// The first word of `line` and the rest after one run of blanks.
std::pair<QString, QString> split_first(const QString& line) {
    // Only the first run of blanks is dropped, so later ones stay part of the argument: "type box
    // a  b" splits into "type" and "box  a  b". A line without blanks gives an empty rest.
    const qsizetype blank = line.indexOf(QRegularExpression("\\s"));
    if (blank < 0) return {line, {}};
    qsizetype rest = blank;
    while (rest < line.size() && line[rest].isSpace()) ++rest;
    return {line.left(blank), line.mid(rest)};
}

// File names separated by blanks; a name in double quotes may hold blanks.
QStringList split_files(const QString& rest) {
    // The quoted form is tried first, so `"a b.jpg" c.jpg` gives two names, and `""` gives one
    // empty name. A quote that is never closed matches only the second form and stays in the name.
    static const QRegularExpression token("\"([^\"]*)\"|(\\S+)");
    QStringList files;
    for (auto it = token.globalMatch(rest); it.hasNext();) {
        const auto m = it.next();
        files << (m.hasCaptured(1) ? m.captured(1) : m.captured(2));
    }
    return files;
}

// `\n` as a line break and `\\` as a backslash; any other backslash stays as it is.
QString unescape(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The pair is consumed together, so an escaped backslash cannot start another escape:
        // `\\n` becomes a backslash followed by the letter n. A lone backslash at the end of the
        // text is kept.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
            out += text[i + 1] == 'n' ? QChar('\n') : QChar('\\');
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

// The hooks and connections set here capture this runner, so it has to live as long as the editor
// may still call them. The editor must also outlive the runner, whose destructor reaches into it.
ActionsRunner::ActionsRunner(EditorMain& editor, QTextStream& out, QTextStream& err,
                             bool real_choosers)
    : editor_(editor), out_(out), err_(err), trace_(editor.clock(), [this](const std::string& l) {
          out_ << QString::fromStdString(l) << Qt::endl;
      }) {
    // Saved before pick_files is replaced below; taken afterwards it would be the replacement
    // itself, which would then call itself without end.
    if (real_choosers) real_pick_ = editor_.pick_files;
    editor_.host().set_log_echo(false);
    // Scripts run headless: no sound device is opened (sound events still reach the observer).
    editor_.host().set_silent(true);
    editor_.host().set_observer(this);
    // The first exit code is the one kept. Nothing stops here: run notices the code once the
    // current line has been performed.
    editor_.exit_app = [this](int code) {
        if (!exit_code_) exit_code_ = code;
    };
    editor_.open_url = [this](const QUrl& url) {
        out_ << "open " << url.toString(QUrl::FullyEncoded) << Qt::endl;
    };
    // Each chooser takes the oldest queued answer. With none queued the real chooser opens if
    // there is one, except for the camera; otherwise the editor sees the same empty result as for
    // a cancelled choice.
    editor_.pick_files = [this](const QString& filter) -> std::optional<QStringList> {
        if (answers_.empty())
            return real_pick_ && filter != "camera" ? real_pick_(filter) : std::nullopt;
        const Answer answer = answers_.front();
        answers_.pop_front();
        if (answer.cancel) return std::nullopt;
        return answer.files;
    };
    QObject::connect(&editor_.msg(), &MessageBox::shown, &editor_,
                     [this](int level, const QString& text) {
                         out_ << "msg " << level_name(level) << " " << text << Qt::endl;
                     });
    // Each report of a named transfer, so a script can work out what the bars show.
    QObject::connect(&editor_.network(), &online::NetworkClient::transfer_progress, &editor_,
                     [this](const QString& label, qint64 done, qint64 total) {
                         out_ << "["
                              << QString::fromStdString(trace::format_time(editor_.clock().now()))
                              << "] # " << label << " " << done << " " << total << Qt::endl;
                     });
}

ActionsRunner::~ActionsRunner() {
    editor_.host().set_observer(nullptr);
}

int ActionsRunner::run(QIODevice& script) {
    settle();
    int number = 0;
    while (!script.atEnd()) {
        // Blank and comment lines are counted too, so the number in an error message is that of
        // the line in the script file.
        ++number;
        const QString line = QString::fromUtf8(script.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        // A failed line returns at once with the code set by fail, without the settling that ends
        // a normal run.
        if (!perform(line, number)) return code_;
        if (exit_code_) break;
    }
    // Work the last lines started (a thumbnail's load and write, a picked file's copy) ends
    // before the script does. A video export runs on: `wait` lets it end.
    settle();
    return exit_code_ ? *exit_code_ : 0;
}

// Returning false in every case lets perform and its helpers report and stop in one statement.
bool ActionsRunner::fail(int number, const QString& why) {
    err_ << "vimbrel: line " << number << ": " << why << Qt::endl;
    code_ = 2;
    return false;
}

// The first pass over the events lets queued handlers start their loads; the second delivers what
// the finished loads have posted. Dropping either would let the next action see a half-updated
// editor.
void ActionsRunner::settle() {
    QCoreApplication::processEvents();
    editor_.host().wait_for_loads();
    QCoreApplication::processEvents();
}

bool ActionsRunner::settle_network(int timeout_ms) {
    QElapsedTimer spent;
    spent.start();
    online::NetworkClient& net = editor_.network();
    // A reply's handler may start loads, and a load's completion another request: loop until
    // both are quiet.
    for (;;) {
        // The budget covers all rounds together: if 12000 of 30000 ms are spent, the next round
        // may wait 18000 at most.
        const qint64 left = timeout_ms - spent.elapsed();
        if (left <= 0 || !net.wait_until_settled(int(left))) return false;
        settle();
        if (net.outstanding() == 0) return true;
    }
}

void ActionsRunner::wait(double seconds) {
    tavik::Clock& clock = editor_.clock();
    const double target = clock.now() + seconds;
    // A running export is pending work, as loads are: it ends before time moves.
    editor_.finish_video_export();
    // The target is fixed once, so frame times do not add up to a drift, and the small tolerance
    // keeps a frame that falls on the target from being lost to rounding. From 2.0, a wait of 0.5
    // runs the frames due up to 2.5, each after pending loads have ended.
    while (clock.next_frame_time() <= target + 1e-9) {
        settle();
        clock.run_frames(1);
    }
    settle();
}

bool ActionsRunner::perform(const QString& line, int number) {
    auto [verb, rest] = split_first(line);
    // Whatever the previous line set going is finished first, so this action finds the widgets in
    // their resulting state.
    settle();
    auto find = [&](const QString& name, QWidget*& w) {
        // An unknown name is an error in the script and ends it, unlike a control that exists but
        // is hidden or disabled, which the next helper only reports.
        QString why;
        w = editor_.control(name, &why);
        return w != nullptr || fail(number, why);
    };
    auto clickable = [&](const QString& name, QWidget* w) {
        if (editor_.seen(w) && w->isEnabled()) return true;
        out_ << "not clickable " << name << Qt::endl;
        return false;
    };

    if (verb == "click" || verb == "check" || verb == "choose" || verb == "type" ||
        verb == "color") {
        auto [name, arg] = split_first(rest);
        if (name.isEmpty()) return fail(number, "cannot read the action: " + line);
        QWidget* w = nullptr;
        if (!find(name, w)) return false;
        if (verb == "click") {
            // The queue length before the click shows whether the click took an answer. With two
            // queued and still two afterwards, the camera took none and the front one is dropped;
            // with one left, it was taken already.
            const std::size_t answers = answers_.size();
            // A button of a page that is not open stands parked off the stage.
            if (on_closed_page(w))
                out_ << "not clickable " << name << Qt::endl;
            else if (clickable(name, w))
                click(w);
            // An answer meant for the camera stays with it, taken or not: a machine without a
            // camera does not hand it on to the next chooser.
            if (w->objectName() == "camera_btn" && answers_.size() == answers && answers > 0)
                answers_.pop_front();
        } else if (verb == "check") {
            auto* box = qobject_cast<QAbstractButton*>(w);
            if (!box || !box->isCheckable() || (arg != "yes" && arg != "no"))
                return fail(number, "cannot read the action: " + line);
            // The box is clicked only when its state differs, so repeating "check name yes" does
            // nothing the second time. Using click rather than setting the state also fires the
            // handlers tied to a click.
            if (clickable(name, w) && box->isChecked() != (arg == "yes")) box->click();
        } else if (verb == "choose") {
            auto* list = qobject_cast<QComboBox*>(w);
            if (!list || arg.isEmpty()) return fail(number, "cannot read the action: " + line);
            if (!clickable(name, w)) return true;
            const int row = list->findText(arg, Qt::MatchExactly);
            if (row < 0) {
                out_ << "no row " << arg << " in " << name << Qt::endl;
                return true;
            }
            list->setCurrentIndex(row);
            // Setting the index from code does not emit the activated signals, which Qt keeps for
            // a choice by the user, so they are emitted by hand. They fire even if the row was
            // already current, as when a person picks it again.
            emit list->activated(row);
            emit list->textActivated(list->itemText(row));
        } else if (verb == "type") {
            // The kind of widget is tested before its visibility, so a script that types into
            // something other than a text field fails even while that widget is hidden.
            if (!qobject_cast<QLineEdit*>(w) && !qobject_cast<QPlainTextEdit*>(w))
                return fail(number, "cannot read the action: " + line);
            if (clickable(name, w)) type_into(w, unescape(arg));
        } else {
            auto* picker = qobject_cast<ColorPicker*>(w);
            static const QRegularExpression hex("^[0-9A-Fa-f]{6}$");
            if (!picker || !hex.match(arg).hasMatch())
                return fail(number, "cannot read the action: " + line);
            // Swatches are found by object name, with the digits in upper case: "ff8800" looks for
            // "cFF8800".
            QWidget* swatch = picker->palette()->findChild<QWidget*>("c" + arg.toUpper());
            if (!swatch) return fail(number, "no swatch " + arg + " in " + name);
            if (!clickable(name, w)) return true;
            // The picker is clicked before the swatch, in the order a person would use them.
            picker->click();
            click(swatch);
        }
        return true;
    }
    if (verb == "answer") {
        if (rest.isEmpty()) return fail(number, "cannot read the action: " + line);
        // Only the bare word cancels; in quotes, "cancel" goes through split_files and is an
        // ordinary file name.
        if (rest == "cancel")
            answers_.push_back({true, {}});
        else
            answers_.push_back({false, split_files(rest)});
        return true;
    }
    if (verb == "drop") {
        if (rest.isEmpty()) return fail(number, "cannot read the action: " + line);
        const QStringList files = split_files(rest);
        editor_.guard("drop_files", [&] { editor_.drop_files(files); });
        return true;
    }
    if (verb == "key") {
        if (rest == "enter")
            enter();
        else if (rest == "back")
            key(Qt::Key_Escape);
        else if (rest == "menu")
            key(Qt::Key_F10);
        else
            return fail(number, "cannot read the action: " + line);
        return true;
    }
    if (verb == "swipe") {
        const QStringList d = rest.split(QRegularExpression("\\s+"));
        bool okx = false, oky = false;
        const double dx = d.value(0).toDouble(&okx), dy = d.value(1).toDouble(&oky);
        if (d.size() != 2 || !okx || !oky || !std::isfinite(dx) || !std::isfinite(dy))
            return fail(number, "cannot read the action: " + line);
        editor_.guard("SwipeHandler", [&] { editor_.SwipeHandler(dx, dy); });
        return true;
    }
    if (verb == "pinch") {
        if (rest != "apart" && rest != "together")
            return fail(number, "cannot read the action: " + line);
        // The two factors are reciprocal, 1.25 * 0.8 = 1, so a pinch apart followed by one
        // together multiplies out to no change.
        const double scale = rest == "apart" ? 1.25 : 0.8;
        editor_.guard("ZoomHandler", [&] { editor_.ZoomHandler(scale); });
        return true;
    }
    if (verb == "wait") {
        bool ok = false;
        const double s = rest.toDouble(&ok);
        // At most one day, 86400 seconds, which bounds the number of frames a single line can run.
        if (!ok || !std::isfinite(s) || s < 0 || s > 24 * 3600)
            return fail(number, "cannot read the action: " + line);
        wait(s);
        return true;
    }
    if (verb == "show") {
        const QStringList names = rest.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        if (names.isEmpty()) return fail(number, "cannot read the action: " + line);
        // Controls are printed as they are found, so output for the names before an unknown one
        // has already been written when the script fails.
        for (const QString& name : names) {
            QWidget* w = nullptr;
            if (!find(name, w)) return false;
            out_ << describe(name, w) << Qt::endl;
            out_ << name << " rect " << stage_rect(w) << Qt::endl;
        }
        return true;
    }
    if (verb == "tile" || (verb == "tiles" && rest.isEmpty())) {
        if (verb == "tile" && rest.isEmpty())
            return fail(number, "cannot read the action: " + line);
        QStringList labels;
        QAbstractButton* hit = nullptr;
        if (QWidget* list = editor_.tile_list())
            for (auto* tile : list->findChildren<QAbstractButton*>("tile"))
                if (editor_.seen(tile)) {
                    labels << tile->text();
                    // Only visible tiles count, and the first with exactly this text wins if
                    // several share it. For "tiles" the same loop just gathers the labels, giving
                    // for example "tiles 2 A | B"; without a list the count is 0.
                    if (tile->text() == rest && !hit) hit = tile;
                }
        if (verb == "tiles")
            out_ << "tiles " << labels.size() << (labels.isEmpty() ? "" : " ") << labels.join(" | ")
                 << Qt::endl;
        else if (hit)
            click(hit);
        else
            out_ << "no tile " << rest << Qt::endl;
        return true;
    }
    if (verb == "ad_follow") {
        if (rest.isEmpty()) return fail(number, "cannot read the action: " + line);
        // The page's script answers later: wait for it in real time (the clock stands still).
        auto answer = std::make_shared<std::optional<bool>>();
        // The result is shared with the callback because the answer may come after the wait below
        // has given up, when the locals of this call are gone.
        if (!editor_.follow_ad(rest, [answer](bool found) { *answer = found; })) {
            out_ << "no advert open" << Qt::endl;
            return true;
        }
        QElapsedTimer waited;
        waited.start();
        while (!answer->has_value() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // No answer within ten seconds and an answer of "not found" print the same line.
        if (!answer->value_or(false)) out_ << "no element " << rest << Qt::endl;
        return true;
    }
    if (verb == "settle") {
        // "settle" waits up to 30 s; "settle S" up to S seconds (no more than 30).
        bool ok = rest.isEmpty();
        // An empty argument means the full limit; otherwise ok now tells whether the number could
        // be read.
        const double s = ok ? SETTLE_MS / 1000.0 : rest.toDouble(&ok);
        if (!ok || !std::isfinite(s) || s < 0 || s > SETTLE_MS / 1000.0)
            return fail(number, "cannot read the action: " + line);
        if (!settle_network(int(s * 1000)))
            out_ << "not settled: " << editor_.network().outstanding() << " outstanding"
                 << Qt::endl;
        return true;
    }
    if (verb == "state" && rest.isEmpty()) {
        out_ << editor_.state_json() << Qt::endl;
        return true;
    }
    if (verb == "quit" && rest.isEmpty()) {
        exit_code_ = 0;
        return true;
    }
    return fail(number, "cannot read the action: " + line);
}

bool ActionsRunner::on_closed_page(const QWidget* w) const {
    const int open = editor_.active_page;
    // A negative index means no page is open, and then every page counts as closed. A widget that
    // belongs to no page is never held back by this test.
    const QWidget* open_page = open >= 0 ? editor_.pages.at(std::size_t(open)) : nullptr;
    for (const QWidget* page : editor_.pages)
        if (page && page != open_page && (page == w || page->isAncestorOf(w))) return true;
    return false;
}

QString ActionsRunner::stage_rect(const QWidget* w) const {
    QWidget* stage = editor_.stage_widget();
    // mapTo needs an ancestor, so this test has to come first. It is also false for the stage
    // itself and for widgets in a window of their own, which are therefore reported as "off".
    if (!stage->isAncestorOf(w)) return QStringLiteral("off");
    const QPoint at = w->mapTo(stage, QPoint(0, 0));
    return QStringLiteral("%1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(w->width()).arg(w->height());
}

QString ActionsRunner::describe(const QString& name, QWidget* w) const {
    QString line = name + (editor_.seen(w) ? " visible" : " hidden") +
                   (w->isEnabled() ? " enabled" : " disabled");
    QString text;
    bool has_text = true;
    // QCheckBox derives from QAbstractButton, so it must be tested first; otherwise a check box
    // would show its caption instead of its state.
    if (auto* box = qobject_cast<QCheckBox*>(w))
        text = box->isChecked() ? "checked" : "unchecked";
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        text = b->text();
    else if (auto* l = qobject_cast<QLabel*>(w))
        text = l->text();
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        text = e->text();
    else if (auto* t = qobject_cast<QPlainTextEdit*>(w))
        text = t->toPlainText();
    else if (auto* c = qobject_cast<QComboBox*>(w))
        text = c->currentText();
    else
        has_text = false;
    if (has_text && !text.isEmpty()) line += " " + text;
    return line;
}

void ActionsRunner::click(QWidget* w) {
    // A button is clicked through its own method, and a container whose centre is covered by a
    // button passes the click to that button. Other widgets get a left press and release at the
    // centre, sent synchronously, so their handlers have run when this returns.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->click();
        return;
    }
    const QPoint centre = w->rect().center();
    if (auto* b = qobject_cast<QAbstractButton*>(w->childAt(centre))) {
        b->click();
        return;
    }
    const QPointF global = w->mapToGlobal(QPointF(centre));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(centre), global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(centre), global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

void ActionsRunner::type_into(QWidget* w, const QString& text) {
    // The old content is cleared, so typing replaces rather than appends, and an empty text just
    // empties the field.
    w->setFocus();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->clear();
    else if (auto* t = qobject_cast<QPlainTextEdit*>(w))
        t->clear();
    // Each character as a key press, a character outside the Basic Multilingual Plane whole
    // (both halves in one press); a line break as Return. The field's own input restriction
    // drops what it refuses.
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString c(text[i]);
        // A character such as U+1F600 takes two QChars; the index moves past the second half here
        // so that it is not sent again as a press of its own.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c += text[++i];
        const int code = c == "\n" ? Qt::Key_Return : Qt::Key_unknown;
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, c == "\n" ? "\r" : c);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, c == "\n" ? "\r" : c);
        QCoreApplication::sendEvent(w, &press);
        QCoreApplication::sendEvent(w, &release);
    }
}

void ActionsRunner::enter() {
    // Where a person's Enter goes: the control that has the focus.
    QWidget* target = editor_.stage_widget()->focusWidget();
    // With no focus on the stage the press goes to the window that takes the editor's keys.
    if (!target) target = editor_.key_window();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

// Unlike enter, this ignores the focus and sends straight to the key window, and the events carry
// no text.
void ActionsRunner::key(int qt_key) {
    QWidget* target = editor_.key_window();
    QKeyEvent press(QEvent::KeyPress, qt_key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, qt_key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

}  // namespace vimbrel::editor
