// A HEIC photo as phones write them (HEVC in a HEIF file), encoded here with libheif.
#pragma once

#include <QColor>
#include <QString>

namespace e2e {

// A picture of one colour; returns `path`, or empty when it could not be written.
QString make_heic(const QString& path, int w, int h, QColor colour);

}  // namespace e2e
