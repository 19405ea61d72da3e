/*
 * Turns a path into a parsed show in one pass: settle which document to read, check that it can be
 * read, load it whole, parse it. Each stage returns early with its own message, so a returned
 * ShowSource has its document set. On success `error` is left untouched.
 */
#include "show_source.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vimbrel::render {

std::optional<ShowSource> open_show(const QString& show, QString& error) {
    ShowSource src;
    QFileInfo info(show);
    if (!info.exists()) {
        error = QStringLiteral("cannot read %1: no such file or folder").arg(show);
        return std::nullopt;
    }
    if (info.isDir()) {
        src.standalone = true;
        src.base_dir = info.absoluteFilePath();
        // The base stays at the package root, not at rsc: for /shows/demo the document is
        // /shows/demo/rsc/vimbrel.sho and base_dir is /shows/demo.
        src.document_path = QDir(src.base_dir).filePath(QStringLiteral("rsc/vimbrel.sho"));
        if (!QFileInfo::exists(src.document_path)) {
            error = QStringLiteral(
                        "cannot read %1: a folder, but not a package: it holds no "
                        "rsc/vimbrel.sho")
                        .arg(show);
            return std::nullopt;
        }
    } else {
        // For /shows/a.sho the base is /shows; standalone keeps its default of false.
        src.base_dir = info.absolutePath();
        src.document_path = info.absoluteFilePath();
    }

    // Only a regular file: a pipe or a device could block the read or never end it.
    if (!QFileInfo(src.document_path).isFile()) {
        error = QStringLiteral("cannot read %1: not a regular file").arg(src.document_path);
        return std::nullopt;
    }
    QFile file(src.document_path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(src.document_path, file.errorString());
        return std::nullopt;
    }
    const QByteArray text = file.readAll();
    // readAll has no error result of its own, so without this check a partial read would be parsed
    // as the whole document.
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("cannot read %1: %2").arg(src.document_path, file.errorString());
        return std::nullopt;
    }
    try {
        // Only ParseError becomes a message; other exceptions reach the caller.
        src.document = std::make_shared<const vimbrel::Document>(
            vimbrel::Document::parse(std::string_view(text.constData(), text.size())));
    } catch (const vimbrel::ParseError& e) {
        // The parser's message names the line and column.
        error = QStringLiteral("cannot read %1: not a slideshow document: %2")
                    .arg(src.document_path, QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    return src;
}

}  // namespace vimbrel::render
