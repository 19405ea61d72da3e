/*
 * Tests a name against one rule after another and returns the first one broken, worded for a
 * message, or nothing when the name passes them.
 */
#include "editor/online/safe_name.h"

namespace vimbrel::editor::online {

std::optional<QString> unsafe_name(const QString& name) {
    // The name as the message shows it: NUL visible, a long name cut.
    QString shown = name;
    shown.replace(QChar(0), QStringLiteral("\\0"));
    // Shortens the message alone: 61 characters become 57 and three dots. The checks below look at
    // the full name.
    if (shown.size() > 60) shown = shown.left(57) + "...";
    const QString quoted = "\"" + shown + "\"";
    if (name.isEmpty()) return QStringLiteral("an empty name");
    if (name == ".") return quoted + " names the folder itself";
    if (name.contains(QChar(0))) return quoted + " holds a NUL character";
    if (name.contains("..")) return quoted + " holds \"..\"";
    if (name.contains('/') || name.contains('\\')) return quoted + " holds a folder separator";
    if (name.size() >= 2 && name[1] == ':' && name[0].isLetter() && name[0].unicode() < 128)
        return quoted + " starts with a drive letter";
    // Counts bytes, not characters: 128 letters of two bytes each make 256 and are refused.
    if (name.toUtf8().size() > 255) return quoted + " is longer than 255 bytes";
    return std::nullopt;
}

}  // namespace vimbrel::editor::online
