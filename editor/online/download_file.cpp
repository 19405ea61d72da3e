/*
 * Carries one file from its first byte to its final name: open() creates the temporary file,
 * append() adds pieces and counts them, finish() makes them durable and commit() renames. The
 * temporary file lies in the target's own folder, so the rename stays on one filesystem and swaps
 * the name in one step. finished_ and committed_ let finish() and commit() be called again without
 * harm, and tell discard() whether there is still something to remove. Failures return false, with
 * the reason in `error` when the caller passed one.
 */
#include "editor/online/download_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <filesystem>
#include <system_error>

namespace vimbrel::editor::online {

DownloadFile::DownloadFile(qint64 limit) : limit_(limit) {}

// Whole multiples of 1 GiB are shown in GiB, others in bytes: 2147483648 gives "2 GiB", 67108864
// gives "67108864 bytes".
QString DownloadFile::too_large(const QString& name, qint64 limit) {
    const QString figure = limit % (qint64(1) << 30) == 0 ? QString::number(limit >> 30) + " GiB"
                                                          : QString::number(limit) + " bytes";
    return name + " is larger than " + figure;
}

DownloadFile::~DownloadFile() {
    discard();
}

bool DownloadFile::open(const QString& target, QString* error) {
    // An earlier file that was not committed goes first, so one object can be opened again.
    discard();
    target_ = target;
    size_ = 0;
    finished_ = committed_ = false;
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error) *error = "cannot create the folder " + folder;
        return false;
    }
    auto temp = std::make_unique<QTemporaryFile>(folder + "/" + TEMP_PREFIX + "XXXXXX");
    temp->setAutoRemove(false);  // discard() removes it; commit() renames it
    if (!temp->open()) {
        if (error) *error = folder + ": " + temp->errorString();
        return false;
    }
    // A temporary file is private to its owner; the file it becomes gets the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // umask() tells the mask only by replacing it, hence the two calls above. With a mask of 022
    // the file gets 0644.
    if (::fchmod(temp->handle(), 0666 & ~mask) != 0) {
        if (error) *error = temp->fileName() + ": cannot set its permissions";
        temp->remove();
        return false;
    }
    temporary_ = temp->fileName();
    file_ = std::move(temp);
    return true;
}

void DownloadFile::remove_leftovers(const QString& folder) {
    QDir dir(folder);
    for (const QString& name :
         dir.entryList({QString(TEMP_PREFIX) + "*"}, QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
}

bool DownloadFile::append(const QByteArray& bytes, QString* error) {
    if (!file_ || finished_) {
        if (error) *error = "no download file is open";
        return false;
    }
    // Compared by subtraction, which cannot overflow as size_ never passes limit_. With limit 100
    // and 90 written, 10 more bytes pass and 11 are refused.
    if (bytes.size() > limit_ - size_) {
        if (error) *error = too_large(QFileInfo(target_).fileName(), limit_);
        return false;
    }
    if (file_->write(bytes) != bytes.size()) {
        if (error) *error = temporary_ + ": " + file_->errorString();
        return false;
    }
    size_ += bytes.size();
    return true;
}

bool DownloadFile::finish(QString* error) {
    if (finished_) return true;
    if (!file_) {
        if (error) *error = "no download file is open";
        return false;
    }
    // Every byte on disk before the rename, so a crash never leaves a cut file under the name.
    if (!file_->flush() || ::fsync(file_->handle()) != 0) {
        if (error) *error = temporary_ + ": " + file_->errorString();
        return false;
    }
    file_->close();
    finished_ = true;
    return true;
}

bool DownloadFile::commit(QString* error) {
    if (committed_) return true;
    if (!finish(error)) return false;
    std::error_code ec;
    // Unlike QFile::rename(), this replaces an existing target. After a failure the temporary file
    // is still there, so commit() can be tried again.
    std::filesystem::rename(QFile::encodeName(temporary_).toStdString(),
                            QFile::encodeName(target_).toStdString(), ec);
    if (ec) {
        if (error) *error = target_ + ": " + QString::fromStdString(ec.message());
        return false;
    }
    committed_ = true;
    file_.reset();
    // The rename itself on disk too: the folder's entry is synced.
    const int dir = ::open(QFile::encodeName(QFileInfo(target_).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY);
    // The rename has already succeeded, so a folder that cannot be opened or synced does not fail
    // the commit.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void DownloadFile::discard() {
    // commit() leaves temporary_ set, so committed_ is what stops the removal here.
    if (committed_ || temporary_.isEmpty()) return;
    file_.reset();
    QFile::remove(temporary_);
    temporary_.clear();
}

}  // namespace vimbrel::editor::online
