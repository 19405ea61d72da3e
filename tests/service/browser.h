// Headless Chromium driven through the DevTools protocol over --remote-debugging-pipe: a fresh
// profile, one page, and a record of every dialog a script on it opened.
#pragma once

#include <sys/types.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <string>

#include "service_rig.h"

namespace vimbrel::test {

class Browser {
  public:
    Browser();
    ~Browser();
    bool ok() const { return !session_.isEmpty(); }

    // Goes to `url` and waits for its load event; false when it does not come in time.
    bool navigate(const std::string& url);
    // The value of a JavaScript expression on the page (awaiting a promise).
    QJsonValue eval(const std::string& expression);
    // Dialogs (alert, confirm, prompt) the pages opened; window.vimbrelTestFired() opens one.
    int fired() const { return fired_; }

  private:
    QJsonObject call(const QString& method, const QJsonObject& params, bool in_session = true);
    void send(const QJsonObject& message);
    // Reads one message and handles it if it is an event; false on timeout or end.
    bool pump(int timeout_ms, QJsonObject& message);

    TempDir profile_;
    pid_t pid_ = -1;
    int to_browser_ = -1, from_browser_ = -1;
    int next_id_ = 1;
    QString session_;
    std::string buffer_;
    int fired_ = 0;
    bool loaded_ = false;
};

}  // namespace vimbrel::test
