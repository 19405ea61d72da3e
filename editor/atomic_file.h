// Checked, synced, atomic writes of whole files. The bytes go to a temporary file beside the
// target; every write's return is checked, the file is synced to the disk, and only then is it
// renamed over the target (and the folder synced). Any failure removes the temporary file and
// leaves the old target as it was, so a full disk or a crash never leaves a cut or empty file.
// Needs only Qt Core, so the tools can use it too.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>

namespace vimbrel::editor {

class AtomicFile {
  public:
    // Temporary files are named TEMP_PREFIX and six random letters, whatever the target's name,
    // so they never make a name longer than the target's folder allows.
    static constexpr const char* TEMP_PREFIX = ".vimbrel-tmp-";

    // `target` is the absolute path of the file to write.
    explicit AtomicFile(QString target);
    ~AtomicFile();  // cancels the write unless it was committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the target's folders and the temporary file.
    bool open();
    // Writes every byte or fails; after a failure every further call fails.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Sets the permissions the target gets (Unix mode bits), e.g. to keep a program executable.
    bool set_mode(unsigned mode);
    // Syncs and closes the temporary file: every byte is on the disk, the target is unchanged.
    // Several files written together sync all first and commit after, so that a full disk
    // changes none of them.
    bool sync();
    // Syncs (unless done), then renames the temporary file over the target: replacing it, or,
    // with `replace` false, failing when the target exists. True when the target holds every byte.
    bool commit(bool replace = true);
    // Removes the temporary file; the target stays as it was.
    void cancel();

    // Why the last call failed: the target's path and the system's reason.
    const QString& error() const { return error_; }
    const QString& target() const { return target_; }

  private:
    bool fail(const QString& what, int code);

    QString target_;
    QString temp_;
    int fd_ = -1;
    bool synced_ = false;
    bool failed_ = false;
    QString error_;
};

// The whole file written atomically (AtomicFile); on failure `error` says why.
bool write_file_atomically(const QString& target, const QByteArray& bytes,
                           QString* error = nullptr);

// Opens `path` for reading only when it is a regular file (after links): a FIFO, a device or a
// folder is refused at once, without blocking. Returns the descriptor, or -1 with `error` set.
// `size` gets the file's size.
int open_regular_file(const QString& path, qint64* size, QString* error);

// Copies `source` to `target` in pieces, atomically, never holding the whole file in memory.
// Refuses a source that is not a regular file or is larger than `max_bytes` (when positive), and
// a target that is the source itself. `keep_mode` gives the target the source's permissions.
struct CopyOptions {
    bool replace = true;
    bool keep_mode = false;
    qint64 max_bytes = 0;
    // Checked between pieces: a copy on a worker thread stops when it becomes true.
    const std::atomic<bool>* cancel = nullptr;
};
bool copy_file_atomically(const QString& source, const QString& target, const CopyOptions& options,
                          QString* error = nullptr);

// Removes the temporary files that interrupted writes left under `folder`, at any depth; returns
// their paths.
QStringList remove_leftover_temporaries(const QString& folder);

}  // namespace vimbrel::editor
