// A real small file system for tests of a full disk: a tmpfs of a few hundred kilobytes mounted
// on a folder (root only), filled up to a chosen number of free bytes by one filler file.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <vector>

namespace test_support {

class SmallDisk {
  public:
    // Mounts a tmpfs of `bytes` on `folder` (made when missing). ok() says whether it worked;
    // why() says why not.
    SmallDisk(const QString& folder, long long bytes) : folder_(folder) {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                    options.constData()) != 0) {
            why_ = QString("cannot mount a tmpfs on %1 (%2): run the test as root")
                       .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ok() const { return mounted_; }
    const QString& why() const { return why_; }
    QString filler() const { return folder_ + "/filler"; }

    long long free_bytes() const {
        struct statvfs s {};
        if (::statvfs(QFile::encodeName(folder_).constData(), &s) != 0) return -1;
        return static_cast<long long>(s.f_bavail) * static_cast<long long>(s.f_frsize);
    }

    // Fills the disk, then gives back `free` bytes (rounded to the disk's blocks): the filler is
    // written until the disk refuses, then cut by `free` bytes.
    bool fill_leaving(long long free) {
        const int fd = ::open(QFile::encodeName(filler()).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        std::vector<char> block(4096, 'f');
        long long size = 0;
        for (;;) {
            const ssize_t n = ::write(fd, block.data(), block.size());
            if (n <= 0) break;
            size += n;
        }
        const bool cut = ::ftruncate(fd, size > free ? size - free : 0) == 0;
        ::close(fd);
        return cut;
    }
    void empty_filler() { QFile::remove(filler()); }

  private:
    QString folder_;
    QString why_;
    bool mounted_ = false;
};

}  // namespace test_support
