/*
 * Starts the service, reads its output until it announces its address, and later stops it. A base
 * address is set only once that line is seen, so running() stays false after a failed start.
 */
#include "service_process.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace e2e {

ServiceProcess::ServiceProcess(const QStringList& extra_args) {
#ifdef VIMBREL_SERVICE
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // Port 0 lets the system pick a free port, so parallel tests do not collide.
    process_.start(QStringLiteral(VIMBREL_SERVICE),
                   QStringList{"--data", data_.path(), "--listen", "127.0.0.1:0"} + extra_args);
    if (!process_.waitForStarted(10000)) return;
    // The first line says where it listens.
    static const QRegularExpression listening("listening on (http://127\\.0\\.0\\.1:\\d+)");
    QElapsedTimer spent;
    spent.start();
    // Gives up after about 20 s, or sooner if the service exits. Output is collected only in this
    // loop, so output() holds nothing printed later.
    while (spent.elapsed() < 20000 && process_.state() == QProcess::Running) {
        process_.waitForReadyRead(500);
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        const auto m = listening.match(output_);
        if (m.hasMatch()) {
            base_ = m.captured(1);
            return;
        }
    }
#else
    Q_UNUSED(extra_args);
#endif
}

QString ServiceProcess::stored(const QString& prefix, const QString& user_dir, const QString& name,
                               const QString& file) const {
    // `prefix` is joined straight to `user_dir`, so it must bring its own trailing slash.
    return data_.path() + "/users/" + prefix + user_dir + "/" + name + "/" + file;
}

void ServiceProcess::stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop().
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    base_.clear();
}

}  // namespace e2e
