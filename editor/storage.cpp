/*
 * Turns a root and a relative path into an absolute one and runs the editor's file operations on
 * it. The object holds only folder and file names, no open files, so its methods can be called in
 * any order. Writes and copies go through the atomic file helpers, and failures come back as
 * return values, with a text in `error` where the method takes one.
 */
#include "editor/storage.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace vimbrel::editor {

// Made absolute once, so a later change of the working directory does not move the roots.
Storage::Storage(QString app_dir, QString private_root, QString documents_root)
    : app_dir_(QDir(app_dir).absolutePath()),
      private_root_(QDir(private_root).absolutePath()),
      documents_root_(QDir(documents_root).absolutePath()) {}

// Needs a running QCoreApplication, whose directory and names the folder lookups use.
Storage Storage::defaults(const QString& private_root, const QString& documents_root) {
    // Installed: helpers/ lies beside the program; in the build tree it is the source tree's.
    QString app_dir = QCoreApplication::applicationDirPath();
    if (!QFileInfo(app_dir + "/helpers/comboboxes.xml").isFile())
        app_dir = QStringLiteral(VIMBREL_DEFAULT_APP_DIR);
    QString priv = private_root;
    if (priv.isEmpty()) priv = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QString docs = documents_root;
    if (docs.isEmpty()) docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    Storage storage(app_dir, priv, docs);
    QString player = QCoreApplication::applicationDirPath() + "/MyVimbrel";
    if (!QFileInfo(player).isFile()) player = QStringLiteral(VIMBREL_DEFAULT_PLAYER);
    storage.set_player_file(player);
    return storage;
}

QString Storage::root(Root r) const {
    switch (r) {
        case Root::Application:
            return app_dir_;
        case Root::Private:
            return private_root_;
        case Root::Documents:
            return documents_root_;
    }
    return {};
}

// `relative` must really be relative: filePath returns an absolute argument unchanged and ignores
// the root.
QString Storage::path(Root r, const QString& relative) const {
    return QDir(root(r)).filePath(relative);
}

bool Storage::exists(Root r, const QString& relative) const {
    return QFileInfo::exists(path(r, relative));
}

std::optional<QByteArray> Storage::read(Root r, const QString& relative) const {
    const int fd = open_regular_file(path(r, relative), nullptr, nullptr);
    if (fd < 0) return std::nullopt;
    QFile f;
    // With AutoCloseHandle the QFile closes the descriptor once it is open; when open fails the
    // descriptor is still ours to close.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes = f.readAll();
    // readAll returns what it got before an error, so without this test a partly read file would
    // pass as whole.
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

bool Storage::write_file(const QString& absolute, const QByteArray& bytes, QString* error) {
    return write_file_atomically(absolute, bytes, error);
}

QStringList Storage::remove_leftovers() const {
    return remove_leftover_temporaries(path(Root::Private, "vimbrel")) +
           remove_leftover_temporaries(path(Root::Documents, "vimbrel"));
}

bool Storage::write(Root r, const QString& relative, const QByteArray& bytes,
                    QString* error) const {
    return write_file(path(r, relative), bytes, error);
}

bool Storage::copy(Root from, const QString& source, Root to, const QString& target, bool replace,
                   QString* error) const {
    CopyOptions options;
    options.replace = replace;
    return copy_file_atomically(path(from, source), path(to, target), options, error);
}

std::optional<QString> Storage::keep_aside(Root r, const QString& relative,
                                           const QString& base) const {
    QString candidate = base;
    // With base "a.unreadable" the names tried are "a.unreadable", "a.unreadable.1",
    // "a.unreadable.2" and so on, until one is free.
    for (int n = 1; exists(r, candidate); ++n) candidate = base + "." + QString::number(n);
    if (!QFile::rename(path(r, relative), path(r, candidate))) return std::nullopt;
    return candidate;
}

bool Storage::remove(Root r, const QString& relative) const {
    // QFile::remove also fails for a file that is not there; the second test turns that case into
    // success.
    return QFile::remove(path(r, relative)) || !QFileInfo::exists(path(r, relative));
}

// canonicalFilePath resolves links and ".." and is empty for a missing file, which therefore is
// not held. The added "/" keeps a root "/a/docs" from matching "/a/docs2/x".
bool Storage::holds(Root r, const QString& absolute) const {
    const QString root_path = QFileInfo(root(r)).canonicalFilePath();
    const QString file = QFileInfo(absolute).canonicalFilePath();
    return !root_path.isEmpty() && !file.isEmpty() && file.startsWith(root_path + "/");
}

// Gives bare names, which callers join to the folder again; hidden entries are included, and a
// missing folder gives an empty list.
QStringList Storage::list(Root r, const QString& relative) const {
    return QDir(path(r, relative))
        .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

bool Storage::is_folder(Root r, const QString& relative) const {
    return QFileInfo(path(r, relative)).isDir();
}

}  // namespace vimbrel::editor
