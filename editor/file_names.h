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

// Takes out the first occurrence of `part`, when there is one.
inline QString remove_first(QString text, const QString& part) {
    const qsizetype at = text.indexOf(part);
    if (at >= 0) text.remove(at, part.size());
    return text;
}

}  // namespace vimbrel::editor
