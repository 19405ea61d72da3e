// The editor's three storage roots and its file operations. Every path the editor uses is
// relative to one root; every write is checked, synced and atomic (atomic_file.h: a temporary
// file renamed over the target), so a crash or a full disk never leaves a cut or empty file and
// keeps the old one, and every write creates the folders it needs. Code that writes a file of its
// own (a download) uses AtomicFile or write_file_atomically from atomic_file.h directly.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "editor/atomic_file.h"

namespace vimbrel::editor {

class Storage {
  public:
    enum class Root { Application, Private, Documents };

    // The application directory holds helpers/ and the player; private storage and documents
    // default to the platform's application-data and documents folders.
    Storage(QString app_dir, QString private_root, QString documents_root);
    // The platform's folders, with `private_root` or `documents_root` taking their place when
    // not empty, and the application directory found beside the program or in the source tree.
    static Storage defaults(const QString& private_root = {}, const QString& documents_root = {});

    QString root(Root r) const;
    // The standalone player the export copies: beside this program when installed, else the
    // build tree's. Empty when unknown.
    QString player_file() const { return player_file_; }
    void set_player_file(const QString& file) { player_file_ = file; }
    // The absolute path of `relative` ("vimbrel/slidelist.xml") under the root.
    QString path(Root r, const QString& relative) const;

    bool exists(Root r, const QString& relative) const;
    // The whole file, or nothing when it cannot be read or is no regular file (a FIFO, a device).
    std::optional<QByteArray> read(Root r, const QString& relative) const;
    // Writes the whole file atomically, creating its folders. On failure `error` says why.
    bool write(Root r, const QString& relative, const QByteArray& bytes,
               QString* error = nullptr) const;
    // Copies a file in pieces (replacing the target unless `replace` is false), atomically.
    bool copy(Root from, const QString& source, Root to, const QString& target, bool replace = true,
              QString* error = nullptr) const;
    // Renames a file within its root to a name not taken yet, made from `base` by adding ".N"
    // when needed; returns the new relative path, or nothing when the rename failed.
    std::optional<QString> keep_aside(Root r, const QString& relative, const QString& base) const;
    // Removes a file; true when it is gone.
    bool remove(Root r, const QString& relative) const;
    // Whether `absolute` names a file inside the root (after links), e.g. a media file that may
    // leave the machine only when it lies in private storage.
    bool holds(Root r, const QString& absolute) const;
    // Entries of a folder: files and folders, in name order.
    QStringList list(Root r, const QString& relative) const;
    bool is_folder(Root r, const QString& relative) const;

    // Atomic write of an absolute path, creating its folders.
    static bool write_file(const QString& absolute, const QByteArray& bytes,
                           QString* error = nullptr);
    // Removes what interrupted writes left in private storage's and the documents' "vimbrel/";
    // returns the removed paths.
    QStringList remove_leftovers() const;

  private:
    QString app_dir_, private_root_, documents_root_;
    QString player_file_;
};

}  // namespace vimbrel::editor
