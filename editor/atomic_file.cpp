/*
 * Writes and copies whole files so that a reader of the target finds the old content or the new.
 * An AtomicFile goes through open, write, sync and commit in that order, and commit runs sync
 * itself if the caller has not. Its state lies in the descriptor, the temporary name and two
 * flags; a failing step goes through fail(), which drops the temporary file and blocks later
 * steps. The two helpers that write or copy a file drive this sequence and rely on the destructor
 * to clean up on an early return.
 */
#include "editor/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vimbrel::editor {

namespace {

QString reason(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Shared by temp_name() and the pattern in remove_leftover_temporaries(), so that the cleanup
// recognises exactly the names made here.
constexpr int TEMP_LETTERS = 6;

QString temp_name() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = AtomicFile::TEMP_PREFIX;
    // The array holds 62 characters and a closing NUL, so its size is 63. The bound is exclusive:
    // with 63 - 1 = 62 the index runs from 0 to 61 and never picks the NUL.
    for (int i = 0; i < TEMP_LETTERS; ++i)
        name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    return name;
}

// Makes a rename in `folder` durable. Some file systems cannot sync a folder: that is no error.
void sync_folder(const QString& folder) {
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

AtomicFile::AtomicFile(QString target) : target_(std::move(target)) {}

AtomicFile::~AtomicFile() {
    cancel();
}

// Returns false so that callers can write `return fail(...)`. A `code` of 0 leaves out the
// system's reason. The code is passed by value, so the system calls in cancel() cannot change what
// is reported.
bool AtomicFile::fail(const QString& what, int code) {
    failed_ = true;
    error_ = target_ + ": " + what + (code ? ": " + reason(code) : QString());
    cancel();
    return false;
}

bool AtomicFile::open() {
    // After sync() the descriptor is closed but the temporary name is still set, so both are
    // tested.
    if (fd_ >= 0 || !temp_.isEmpty() || failed_) return fail("opened twice", 0);
    // The temporary file lies in the target's own folder because a rename or hard link cannot
    // cross file systems.
    const QString folder = QFileInfo(target_).absolutePath();
    if (!QDir().mkpath(folder)) return fail("cannot create the folder " + folder, errno);
    for (int tries = 0; tries < 100; ++tries) {
        const QString temp = QDir(folder).filePath(temp_name());
        // O_EXCL makes the call fail on a name already in use, so another file is never
        // overwritten. Only that failure leads to another try with a new name.
        fd_ = ::open(native(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temp_ = temp;
            // A replaced file keeps its permissions, as an edit in place would.
            struct stat old {};
            if (::stat(native(target_).constData(), &old) == 0 && S_ISREG(old.st_mode))
                ::fchmod(fd_, old.st_mode & 07777);
            return true;
        }
        if (errno != EEXIST) return fail("cannot create a temporary file", errno);
    }
    return fail("cannot find a free temporary name", 0);
}

bool AtomicFile::write(const char* data, qint64 size) {
    // After an earlier failure this returns false without calling fail() again, which keeps the
    // first error message.
    if (fd_ < 0) return failed_ ? false : fail(synced_ ? "already synced" : "not open", 0);
    // The system may take fewer bytes than offered: if it takes 600 of 1000, the next round offers
    // the remaining 400. A size of zero succeeds at once.
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, std::size_t(size));
        if (n < 0 && errno == EINTR) continue;
        // A write that takes no byte without an error code is a full device as well.
        if (n <= 0) return fail("cannot write", n < 0 ? errno : ENOSPC);
        data += n;
        size -= n;
    }
    return true;
}

bool AtomicFile::set_mode(unsigned mode) {
    if (fd_ < 0) return failed_ ? false : fail("not open", 0);
    if (::fchmod(fd_, mode & 07777) != 0) return fail("cannot set the permissions", errno);
    return true;
}

bool AtomicFile::sync() {
    if (fd_ < 0) return failed_ ? false : fail("not open", 0);
    // The data reach the disk before the name does: after a crash the target is old or new. A
    // disk that allocates late reports a full device here, not at the write.
    if (::fsync(fd_) != 0) return fail("cannot sync", errno);
    const int fd = fd_;
    // Forgotten before closing, since fail() calls cancel(), which would otherwise close the same
    // number a second time.
    fd_ = -1;
    if (::close(fd) != 0) return fail("cannot close", errno);
    synced_ = true;
    return true;
}

bool AtomicFile::commit(bool replace) {
    if (!synced_ && !sync()) return false;
    // Reached with an empty name when cancel() came after a successful sync().
    if (temp_.isEmpty()) return fail("not open", 0);
    const QByteArray temp = native(temp_), target = native(target_);
    if (replace) {
        if (::rename(temp.constData(), target.constData()) != 0)
            return fail("cannot rename", errno);
    } else {
        // A hard link fails when the target exists, with no moment at which it could be lost.
        if (::link(temp.constData(), target.constData()) != 0) {
            // Saved at once, because building the message may change errno.
            const int code = errno;
            return fail(code == EEXIST ? QString("exists") : QString("cannot link"),
                        code == EEXIST ? 0 : code);
        }
        ::unlink(temp.constData());
    }
    // The temporary name no longer exists, so the destructor must have nothing left to remove.
    temp_.clear();
    synced_ = false;
    sync_folder(QFileInfo(target_).absolutePath());
    return true;
}

// Can be called repeatedly: each part is reset once released. After a commit it does nothing.
void AtomicFile::cancel() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.isEmpty()) {
        ::unlink(native(temp_).constData());
        temp_.clear();
    }
}

bool write_file_atomically(const QString& target, const QByteArray& bytes, QString* error) {
    AtomicFile f(target);
    if (f.open() && f.write(bytes) && f.commit()) return true;
    if (error) *error = f.error();
    return false;
}

// The caller owns the returned descriptor and must close it. The type is checked on the open
// descriptor, not the path, so the answer holds for the very file that will be read.
int open_regular_file(const QString& path, qint64* size, QString* error) {
    // Without blocking: opening a FIFO for reading would wait for a writer for ever.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = path + ": cannot read: " + reason(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error) *error = path + ": not a regular file";
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (size) *size = st.st_size;
    return fd;
}

bool copy_file_atomically(const QString& source, const QString& target, const CopyOptions& options,
                          QString* error) {
    qint64 size = 0;
    const int in = open_regular_file(source, &size, error);
    if (in < 0) return false;
    // Closes the source on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    auto refuse = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // Refuses before anything is written. A file of exactly `max_bytes` passes; the shift turns
    // bytes into the MB shown, so 5242880 gives 5.
    if (options.max_bytes > 0 && size > options.max_bytes)
        return refuse(QString("%1: larger than %2 MB").arg(source).arg(options.max_bytes >> 20));
    struct stat from {
    }, to{};
    ::fstat(in, &from);
    // Device and inode together identify a file, so the source is recognised even when reached by
    // another path or a link.
    if (::stat(native(target).constData(), &to) == 0 && to.st_dev == from.st_dev &&
        to.st_ino == from.st_ino)
        return refuse(target + ": is the source itself");
    // Spares a useless copy. A target that appears later is still caught by the hard link in
    // commit().
    if (!options.replace && QFileInfo::exists(target)) return refuse(target + " exists");

    AtomicFile out(target);
    if (!out.open()) return refuse(out.error());
    // Replaces the permissions that open() may have taken from an old target.
    if (options.keep_mode && !out.set_mode(from.st_mode)) return refuse(out.error());
    std::vector<char> piece(std::size_t(1) << 20);
    qint64 copied = 0;
    for (;;) {
        const ssize_t n = ::read(in, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(source + ": cannot read: " + reason(errno));
        if (n == 0) break;
        // Returning here destroys `out`, which removes the partial copy.
        if (options.cancel && options.cancel->load()) return refuse(target + ": cancelled");
        copied += n;
        // The file may grow while it is copied: the limit holds for what is read.
        if (options.max_bytes > 0 && copied > options.max_bytes)
            return refuse(
                QString("%1: larger than %2 MB").arg(source).arg(options.max_bytes >> 20));
        if (!out.write(piece.data(), n)) return refuse(out.error());
    }
    if (!out.commit(options.replace)) return refuse(out.error());
    return true;
}

QStringList remove_leftover_temporaries(const QString& folder) {
    // The file filter below only checks the prefix; this demands exactly six letters or digits
    // after it. ".vimbrel-tmp-a1B2c3" matches, ".vimbrel-tmp-notes" does not. A write still in
    // progress has such a name too, so run this only when none is under way in the folder.
    static const QRegularExpression name(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(AtomicFile::TEMP_PREFIX) +
                                            QString("[A-Za-z0-9]{%1}").arg(TEMP_LETTERS)));
    QStringList removed;
    QDirIterator it(folder, {QString(AtomicFile::TEMP_PREFIX) + "*"},
                    QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!name.match(it.fileName()).hasMatch()) continue;
        // A file that cannot be removed is left out of the result.
        if (QFile::remove(path)) removed << path;
    }
    return removed;
}

}  // namespace vimbrel::editor
