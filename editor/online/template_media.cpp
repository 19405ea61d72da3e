/*
 * Compares files on disk to choose a name for an arriving one. Nothing is written or reserved
 * here, so an answer holds just until the folder changes.
 */
#include "editor/online/template_media.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vimbrel::editor::online {

bool same_bytes(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly)) return false;
    if (fa.size() != fb.size()) return false;
    constexpr qint64 CHUNK = qint64(256) << 10;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(CHUNK), y = fb.read(CHUNK);
        // A difference gives false. An empty read counts as equal only at the end of the first
        // file, and leaving here keeps a failing read from looping forever.
        if (x != y || x.isEmpty()) return x == y && fa.atEnd();
    }
    return fb.atEnd();
}

QString media_name_in(const QString& folder, const QString& name, const QString& arrived) {
    const QDir dir(folder);
    auto fits = [&](const QString& candidate) {
        const QString path = dir.filePath(candidate);
        return !QFileInfo::exists(path) || (QFileInfo(path).isFile() && same_bytes(path, arrived));
    };
    if (fits(name)) return name;
    // A leading dot starts no extension: ".abc" leads to ".abc_2", while "a.b.jpg" leads to
    // "a.b_2.jpg".
    const qsizetype dot = name.lastIndexOf('.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2; n < 10000; ++n) {
        const QString candidate = base + "_" + QString::number(n) + ext;
        // Later numbers are never shorter, so going on could not help.
        if (candidate.toUtf8().size() > 255) return {};
        if (fits(candidate)) return candidate;
    }
    return {};
}

}  // namespace vimbrel::editor::online
