// Where a template's media file goes in "vimbrel/rsc/", the flat folder every slideshow shares:
// a file of the same name that holds other bytes belongs to another slideshow and is kept.
#pragma once

#include <QString>

namespace vimbrel::editor::online {

// Whether the two files hold the same bytes (false when either cannot be read).
bool same_bytes(const QString& a, const QString& b);

// The name for the arrived file `arrived` of the template's media name `name` in `folder`:
// `name` when no file of that name is there or it holds the same bytes; otherwise the first of
// "base_2.ext", "base_3.ext", ... that is free or holds the same bytes. Empty when no such
// name stays within 255 bytes.
QString media_name_in(const QString& folder, const QString& name, const QString& arrived);

}  // namespace vimbrel::editor::online
