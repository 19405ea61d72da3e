// A private X display for the tests that use real windows with real input: Xvfb on a free
// display number, programs started on it, xdotool for the mouse and the keyboard, and
// screenshots taken by ImageMagick's `import`. Everything started is stopped with the session.
#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "e2e_support.h"

namespace e2e {

class XSession {
  public:
    // Starts Xvfb with one screen of `width` x `height`; ok() tells whether it runs.
    explicit XSession(int width = 1920, int height = 1080);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Whether Xvfb, xdotool and import are installed.
    static bool tools_present();
    // Whether Xvfb and xdotool are, for tests that take no screenshot.
    static bool input_tools_present();
    bool ok() const { return !display_.isEmpty(); }
    QString display() const { return display_; }
    // The system's environment on this display, for a desktop program (no offscreen platform).
    QProcessEnvironment environment() const;

    // Starts a program on the display; it is stopped (SIGTERM, then SIGKILL) with the session.
    QProcess* start(const QString& program, const QStringList& args,
                    const QProcessEnvironment& env);

    Run xdotool(const QStringList& args) const;
    // The first visible window whose title matches `title` (a regular expression) within
    // `timeout_ms`; empty when none appears.
    QString wait_window(const QString& title, int timeout_ms = 20000) const;
    bool window_gone(const QString& id, int timeout_ms = 10000) const;
    // Gives the window the input focus and waits until it has it, as a desktop does when a
    // window opens: with no window manager a click into a window without the focus may be lost.
    bool focus(const QString& window) const;
    // A left click at (x, y) of the window, in its own pixels.
    void click(const QString& window, int x, int y) const;
    void type(const QString& text) const;
    void key(const QString& keys) const;
    QSize window_size(const QString& window) const;
    // The window's pixels as the screen shows them.
    QImage screenshot(const QString& window) const;

    // Polls `done` (every 100 ms) until it holds or `timeout_ms` have passed.
    static bool wait_for(const std::function<bool()>& done, int timeout_ms = 20000);
    static void pause(int ms);

  private:
    QProcess xvfb_;
    QString display_;
    std::vector<std::unique_ptr<QProcess>> programs_;
};

}  // namespace e2e
