// Small checks and edits of the file names the editor is given (list entries, tile labels,
// slideshow and template names, a document's media names).
#pragma once

#include <QString>

namespace vimbrel::editor {

// Whether `name` stays one file of its folder: not empty, no folder separator, not "." or "..".
inline bool plain_file_name(const QString& name) {
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') &&
           !name.contains('\\');
}

// The longest cleaned name: a numbered variant ("_123456789" before the extension) still fits in
// the 255 bytes a file name may have. Temporary files have short names of their own.
inline constexpr qsizetype MAX_CLEAN_NAME = 240;

// The cleaned file name: every character other than an ASCII letter, digit, "." or "_" becomes
// "_", and a longer name is cut to MAX_CLEAN_NAME characters (which are bytes now) before its
// extension, keeping the extension when it is a short one.
inline QString clean_file_name(const QString& name) {
    QString good = name;
    for (QChar& c : good) {
        const char16_t u = c.unicode();
        const bool keep = u == '.' || u == '_' || (u >= 'A' && u <= 'Z') ||
                          (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        if (!keep) c = QLatin1Char('_');
    }
    if (good.size() <= MAX_CLEAN_NAME) return good;
    const qsizetype dot = good.lastIndexOf('.');
    const qsizetype ext = dot > 0 ? good.size() - dot : 0;
    if (ext == 0 || ext > 16) return good.left(MAX_CLEAN_NAME);
    return good.left(MAX_CLEAN_NAME - ext) + good.right(ext);
}

// Takes out the first occurrence of `part`, when there is one.
inline QString remove_first(QString text, const QString& part) {
    const qsizetype at = text.indexOf(part);
    if (at >= 0) text.remove(at, part.size());
    return text;
}

}  // namespace vimbrel::editor
