// Names that come from outside (the catalogue, a downloaded template) and become file names or
// parts of an address: each must stay one plain file of the folder it is written into.
#pragma once

#include <QString>
#include <optional>

namespace vimbrel::editor::online {

// Why `name` cannot be used as a file name, or nothing when it can. Refused: an empty name,
// ".", one holding "..", "/", "\" or NUL, a drive letter ("C:"), and one longer than 255 bytes in
// UTF-8 (the longest name a folder entry can have).
std::optional<QString> unsafe_name(const QString& name);

}  // namespace vimbrel::editor::online
