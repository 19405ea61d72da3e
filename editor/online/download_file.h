// One file being downloaded: written piece by piece into a hidden temporary file beside its
// target and renamed onto the target only when complete, so a failed or cancelled download
// leaves no file and never a half-written one. Every write of a download goes through here.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class QFile;

namespace vimbrel::editor::online {

class DownloadFile {
  public:
    // The largest file a download may bring: 2 GiB.
    static constexpr qint64 MAX_BYTES = qint64(2) << 30;
    // The start of the temporary files' names (hidden; no media extension in them, so folder
    // listings that look for ".mp3" never count one).
    static constexpr const char* TEMP_PREFIX = ".vimbrel-download-";

    // `limit`: the largest file this download may bring.
    explicit DownloadFile(qint64 limit = MAX_BYTES);
    ~DownloadFile();  // removes the temporary file unless committed
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // Makes the target's folder and a temporary file in it. On failure `error` says why.
    bool open(const QString& target, QString* error = nullptr);
    // Appends bytes; refuses (and writes nothing) past the limit or on a short write.
    bool append(const QByteArray& bytes, QString* error = nullptr);
    // Writes out and syncs the temporary file and closes it; commit() does this first too.
    bool finish(QString* error = nullptr);
    // Renames the finished file onto the target, replacing a file of that name.
    bool commit(QString* error = nullptr);
    // Removes the temporary file (nothing once committed).
    void discard();

    QString target() const { return target_; }
    // Another target in the same folder, before commit().
    void set_target(const QString& target) { target_ = target; }
    QString temporary() const { return temporary_; }
    qint64 size() const { return size_; }
    qint64 limit() const { return limit_; }
    // Removes the temporary files an interrupted download left in `folder`; only one download
    // runs at a time, so any found when one starts are such leftovers.
    static void remove_leftovers(const QString& folder);
    // "NAME is larger than 2 GiB" (or the limit given).
    static QString too_large(const QString& name, qint64 limit = MAX_BYTES);
    bool committed() const { return committed_; }

  private:
    qint64 limit_;
    std::unique_ptr<QFile> file_;
    QString target_, temporary_;
    qint64 size_ = 0;
    bool finished_ = false, committed_ = false;
};

}  // namespace vimbrel::editor::online
