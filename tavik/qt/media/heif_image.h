// HEIF pictures (HEIC from phones) decoded through libheif, which Qt's image
// readers do not cover. Used by decode_image().
#pragma once

#include <QByteArray>

#include "tavik/qt/media/qt_image.h"

namespace tavik::qt {

// Whether the bytes start like a HEIF file that libheif can decode.
bool is_heif(const QByteArray& bytes);

// Decodes the primary picture of a HEIF file upright and at decode_size(), as decode_image()
// does for other formats. The file's own rotation and mirroring (its irot and imir boxes) are
// applied by libheif; an EXIF orientation is applied only when the file has no such box, since
// phones write both for the same turn. Safe on any thread.
DecodedImage decode_heif(const QByteArray& bytes, const tavik::ImageHint& hint,
                         double decode_scale);

// The orientation (1 to 8, as EXIF numbers it) in a HEIF file's EXIF block: a 4-byte offset
// to the TIFF header, then the TIFF data. 1 when absent or unreadable.
int exif_orientation(const QByteArray& exif_block);

}  // namespace tavik::qt
