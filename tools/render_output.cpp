/*
 * Puts a finished video in place and lets a signal stop a render between frames. The encoder
 * writes to part(), and keep() must follow once that file is complete; it syncs, then renames.
 * Until keep() succeeds, the destructor deletes the partial file. The signal handlers share one
 * atomic flag with the render loop.
 */
#include "render_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/render_contract.h"

namespace vimbrel::render {

std::atomic<bool> interrupted{false};

namespace {

// Only stores to an atomic, as little else is allowed inside a signal handler.
extern "C" void on_interrupt(int) {
    interrupted = true;
}

}  // namespace

// The part file shares the target's folder, so the rename stays within one file system.
PartFile::PartFile(const QString& target) : target_(QFileInfo(target).absoluteFilePath()) {
    const QFileInfo info(target_);
    part_ = info.absolutePath() + "/" +
            QString::fromStdString(render_part_name(info.fileName().toStdString(),
                                                    QCoreApplication::applicationPid()));
}

PartFile::~PartFile() {
    if (!kept_) QFile::remove(part_);
}

bool PartFile::keep(QString& error) {
    // On the disk before it takes the target's name: after a crash the target is whole or absent.
    const int fd = ::open(QFile::encodeName(part_).constData(), O_RDONLY | O_CLOEXEC);
    // The message reads errno before close() can change it.
    if (fd < 0 || ::fsync(fd) != 0) {
        error = QStringLiteral("cannot sync %1: %2")
                    .arg(part_, QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(fd);
    std::error_code ec;
    std::filesystem::rename(part_.toStdString(), target_.toStdString(), ec);
    if (ec) {
        error = QStringLiteral("cannot rename %1 to %2: %3")
                    .arg(part_, target_, QString::fromStdString(ec.message()));
        return false;
    }
    // Set only after the rename, so a failed keep() still leaves the part file to be removed.
    kept_ = true;
    return true;
}

InterruptHandlers::InterruptHandlers() {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    // Calls under way (the encoder's writes) go on: the flag is looked at between frames.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &old_int_);
    sigaction(SIGTERM, &sa, &old_term_);
    sigaction(SIGHUP, &sa, &old_hup_);
}

InterruptHandlers::~InterruptHandlers() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
    sigaction(SIGHUP, &old_hup_, nullptr);
}

}  // namespace vimbrel::render
