/*
 * Runs a headless Chromium as a child process and controls it through two pipes, with JSON
 * messages that each end in a NUL byte. The constructor starts the process, opens a tab and
 * attaches a session to it; navigate() and eval() then work through call(), which sends a request
 * and reads until the reply with its id comes. Everything read passes through pump(), which also
 * handles events on the way and records them in fired_ and loaded_. Nothing reads in the
 * background, so events are noticed only while a call or navigation is waiting.
 */
#include "browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <chrono>
#include <thread>
#include <vector>

namespace vimbrel::test {
namespace {

using Clock = std::chrono::steady_clock;
// Generous: a loaded machine may take long to start the browser or load a page.
constexpr int CALL_TIMEOUT_MS = 120000;

}  // namespace

Browser::Browser() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    std::vector<std::string> args = {"/usr/bin/chromium",
                                     "--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-default-apps",
                                     "--mute-audio",
                                     "--autoplay-policy=no-user-gesture-required",
                                     "--user-data-dir=" + profile_.path(),
                                     "--remote-debugging-pipe",
                                     "about:blank"};
    // Chromium refuses to start as root with its sandbox on. The switch goes in after args[0],
    // which must stay the program path.
    if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
    pid_ = ::fork();
    if (pid_ == 0) {
        // The browser reads commands on fd 3 and writes answers on fd 4.
        ::dup2(in[0], 3);
        ::dup2(out[1], 4);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // Closes the inherited copies of the parent's pipe ends too. If the browser kept a write
        // end of its own command pipe, it would never see end of file there.
        for (int fd = 5; fd < 1024; ++fd) ::close(fd);
        // These pointers refer to the strings in args, which must stay alive and unchanged until
        // execv.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_browser_ = in[1];
    from_browser_ = out[0];
    // There is no session yet, so this call and the next address the browser itself, not a tab.
    const QJsonObject created = call("Target.createTarget", {{"url", "about:blank"}}, false);
    const QString target = created["result"].toObject()["targetId"].toString();
    if (target.isEmpty()) return;
    // With flatten, the tab's messages share this pipe and are told apart by sessionId.
    const QJsonObject attached =
        call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, false);
    session_ = attached["result"].toObject()["sessionId"].toString();
    if (session_.isEmpty()) return;
    // Page events are sent only once this is enabled; pump() relies on them for dialogs and
    // finished loads.
    call("Page.enable", {});
    call("Runtime.enable", {});
    // Any script that runs on a page may call this; the XSS payloads do. It opens a dialog,
    // which the browser reports.
    call("Page.addScriptToEvaluateOnNewDocument",
         {{"source", "window.vimbrelTestFired = function () { alert('fired'); };"}});
}

Browser::~Browser() {
    if (pid_ > 0) {
        if (to_browser_ >= 0) send({{"id", next_id_++}, {"method", "Browser.close"}});
        // Gives the browser up to 100 * 50 ms = 5 seconds to exit by itself before it is killed.
        // Either way waitpid collects it, so no zombie remains.
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    if (to_browser_ >= 0) ::close(to_browser_);
    if (from_browser_ >= 0) ::close(from_browser_);
}

// Writes the message and its closing NUL, looping because a pipe may take only part at a time. A
// failed write is not reported here; the caller notices by getting no reply.
void Browser::send(const QJsonObject& message) {
    std::string bytes = QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString();
    bytes.push_back('\0');
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0) {
        const ssize_t k = ::write(to_browser_, p, n);
        if (k <= 0) return;
        p += k;
        n -= std::size_t(k);
    }
}

// Hands out one message per call, from buffer_ first and then from the pipe. False means that the
// time ran out, polling failed or the pipe was closed.
bool Browser::pump(int timeout_ms, QJsonObject& message) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // One read may bring several messages or part of one. Whatever follows the first NUL stays
        // in buffer_ for the next call.
        const auto nul = buffer_.find('\0');
        if (nul != std::string::npos) {
            message = QJsonDocument::fromJson(QByteArray(buffer_.data(), qsizetype(nul))).object();
            buffer_.erase(0, nul + 1);
            const QString method = message["method"].toString();
            if (method == "Page.javascriptDialogOpening") {
                ++fired_;
                // An open dialog halts the page's script, so the call being waited for may not
                // finish until this is answered. It uses send(), not call(), to avoid waiting
                // inside a wait; the reply is later skipped as one with a foreign id.
                send({{"id", next_id_++},
                      {"method", "Page.handleJavaScriptDialog"},
                      {"sessionId", session_},
                      {"params", QJsonObject{{"accept", false}}}});
            } else if (method == "Page.loadEventFired") {
                loaded_ = true;
            }
            return true;
        }
        // Recomputed on each round, so that data trickling in cannot extend the deadline.
        const int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) return false;
        pollfd p{from_browser_, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) return false;
        char buf[65536];
        const ssize_t n = ::read(from_browser_, buf, sizeof buf);
        if (n <= 0) return false;
        buffer_.append(buf, std::size_t(n));
    }
}

// Messages with other ids are dropped once pump() has seen them, and each one starts the timeout
// afresh. If pump() fails the result is an empty object, on which the callers' nested lookups
// yield empty values.
QJsonObject Browser::call(const QString& method, const QJsonObject& params, bool in_session) {
    const int id = next_id_++;
    QJsonObject m{{"id", id}, {"method", method}, {"params", params}};
    if (in_session) m["sessionId"] = session_;
    send(m);
    QJsonObject reply;
    while (pump(CALL_TIMEOUT_MS, reply))
        if (reply["id"].toInt() == id) return reply;
    return {};
}

bool Browser::navigate(const std::string& url) {
    // Cleared before the request, because the load event may already be read while call() waits
    // for its reply.
    loaded_ = false;
    call("Page.navigate", {{"url", QString::fromStdString(url)}});
    QJsonObject m;
    while (!loaded_ && pump(CALL_TIMEOUT_MS, m)) {
    }
    return loaded_;
}

// A promise is awaited and its result comes back as plain JSON. An expression that gives undefined
// has no "value", so the returned QJsonValue is Undefined, just as after a failed call.
QJsonValue Browser::eval(const std::string& expression) {
    const QJsonObject r =
        call("Runtime.evaluate", {{"expression", QString::fromStdString(expression)},
                                  {"returnByValue", true},
                                  {"awaitPromise", true}});
    return r["result"].toObject()["result"].toObject()["value"];
}

}  // namespace vimbrel::test
