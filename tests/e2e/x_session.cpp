/*
 * Runs programs on an X server of its own and drives them with synthetic input. The constructor
 * starts Xvfb and learns its display number, which environment() hands to the programs and tools.
 * Window search, focus, mouse and keyboard go through xdotool(), and waiting goes through
 * wait_for(), which keeps Qt events running. A test checks ok(), starts a program, gets its window
 * id from wait_window() and calls focus() before it clicks or types.
 */
#include "x_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

namespace e2e {

XSession::XSession(int width, int height) {
    // Returning early leaves display_ empty, so ok() is false and the caller decides what to do.
    if (!input_tools_present()) return;
    // -displayfd: Xvfb picks a free display number itself and writes it on standard output once
    // it accepts connections.
    xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0",
                         QString("%1x%2x24").arg(width).arg(height), "-nolisten", "tcp"});
    if (!xvfb_.waitForStarted(10000)) return;
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // The number may arrive in pieces, and only the newline shows that it is complete: "99\n"
    // becomes ":99". The loop also ends if Xvfb exits.
    while (!out.contains('\n') && t.elapsed() < 20000 && xvfb_.state() == QProcess::Running)
        if (xvfb_.waitForReadyRead(500)) out += xvfb_.readAllStandardOutput();
    const QString number = QString::fromLatin1(out).trimmed();
    if (!number.isEmpty()) display_ = ":" + number;
}

XSession::~XSession() {
    // Programs stop before the server, so that they can shut down while their display still
    // exists.
    for (auto& p : programs_) {
        if (p->state() == QProcess::NotRunning) continue;
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    programs_.clear();
    if (xvfb_.state() != QProcess::NotRunning) {
        xvfb_.terminate();
        if (!xvfb_.waitForFinished(5000)) {
            xvfb_.kill();
            xvfb_.waitForFinished(5000);
        }
    }
}

bool XSession::tools_present() {
    return input_tools_present() && !QStandardPaths::findExecutable("import").isEmpty();
}

bool XSession::input_tools_present() {
    for (const char* tool : {"Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) return false;
    return true;
}

QProcessEnvironment XSession::environment() const {
    auto env = QProcessEnvironment::systemEnvironment();
    // With an inherited "offscreen" a Qt program would open no X window, and with WAYLAND_DISPLAY
    // set a toolkit might choose the desktop's own session.
    env.remove("QT_QPA_PLATFORM");
    env.remove("WAYLAND_DISPLAY");
    env.insert("DISPLAY", display_);
    return env;
}

QProcess* XSession::start(const QString& program, const QStringList& args,
                          const QProcessEnvironment& env) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(program, args);
    p->waitForStarted(10000);
    programs_.push_back(std::move(p));
    // The session keeps ownership, so callers must not delete the pointer. It stays valid when the
    // vector grows, since only the unique_ptr moves.
    return programs_.back().get();
}

Run XSession::xdotool(const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start("xdotool", args);
    Run r;
    if (!p.waitForStarted(10000)) return r;
    r.finished = p.waitForFinished(30000);
    r.exit_code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString XSession::wait_window(const QString& title, int timeout_ms) const {
    QString id;
    wait_for(
        [&] {
            const Run r = xdotool({"search", "--onlyvisible", "--name", title});
            // Of several matches the first line counts; value(0) is empty when there is none, and
            // the polling goes on.
            id = r.out.split('\n', Qt::SkipEmptyParts).value(0).trimmed();
            return !id.isEmpty();
        },
        timeout_ms);
    return id;
}

bool XSession::window_gone(const QString& id, int timeout_ms) const {
    return wait_for(
        [&] {
            // "." matches every title of at least one character, so this lists the visible titled
            // windows, and the id is looked for as a whole line.
            const Run r = xdotool({"search", "--onlyvisible", "--name", "."});
            return !r.out.split('\n', Qt::SkipEmptyParts).contains(id);
        },
        timeout_ms);
}

bool XSession::focus(const QString& window) const {
    // Asked again until the server says so: the program may still be setting itself up.
    return wait_for(
        [&] {
            xdotool({"windowfocus", window});
            // Compared as text, so `window` must be written as xdotool prints it, which is what
            // wait_window() returns.
            return xdotool({"getwindowfocus"}).out.trimmed() == window;
        },
        10000);
}

void XSession::click(const QString& window, int x, int y) const {
    xdotool({"mousemove", "--window", window, QString::number(x), QString::number(y)});
    // Gives the program time to take in the pointer's move before the button goes down.
    pause(100);
    xdotool({"click", "1"});
}

void XSession::type(const QString& text) const {
    xdotool({"type", "--delay", "20", text});
}

void XSession::key(const QString& keys) const {
    xdotool({"key", keys});
}

QSize XSession::window_size(const QString& window) const {
    const Run r = xdotool({"getwindowgeometry", window});
    static const QRegularExpression geometry("Geometry: (\\d+)x(\\d+)");
    const auto m = geometry.match(r.out);
    // "Geometry: 800x600" gives QSize(800, 600); without a match the size is invalid.
    return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
}

QImage XSession::screenshot(const QString& window) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start("import", {"-window", window, "png:-"});
    if (!p.waitForStarted(10000) || !p.waitForFinished(30000)) return {};
    return QImage::fromData(p.readAllStandardOutput(), "PNG");
}

bool XSession::wait_for(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (true) {
        // Tested before the clock, so `done` runs at least once even with a timeout of 0.
        if (done()) return true;
        if (t.elapsed() > timeout_ms) return false;
        pause(100);
    }
}

void XSession::pause(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        // Lets the test's own timers and process signals proceed during the wait; the short sleep
        // keeps the loop from using a full core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

}  // namespace e2e
