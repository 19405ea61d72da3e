// Decoded pictures for the engine: QtImage reports the picture's natural size while holding
// pixels decoded at (at most) the size it will be shown at.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "tavik/host.h"
#include "tavik/qt/render/pixel_sources.h"

namespace tavik::qt {

class QtImage : public tavik::Image, public PicturePixels {
  public:
    QtImage(QImage pixels, QSize natural, QImage half = {})
        : pixels_(std::move(pixels)), natural_(natural), half_(std::move(half)) {}
    int width() const override { return natural_.width(); }
    int height() const override { return natural_.height(); }
    // Drawn into the rectangle (0, 0, width(), height()).
    const QImage& pixels() const override { return pixels_; }
    const QImage* half_pixels() const override { return half_.isNull() ? nullptr : &half_; }

  private:
    QImage pixels_;
    QSize natural_;
    QImage half_;
};

struct DecodedImage {
    QImage pixels;
    QSize natural;  // after the EXIF orientation is applied
    QString error;  // empty on success
    // For a picture decoded for a zoom of 2 or more, which is drawn at half its pixels or less
    // until it zooms: the pixels scaled to half their size.
    QImage half;
};

// The size at which a picture of `natural` size is decoded for `hint`, shown on a stage
// `decode_scale` times its 800x480 size: its shown size, never larger than natural.
QSize decode_size(QSize natural, const tavik::ImageHint& hint, double decode_scale);

// Decodes `bytes` at decode_size(). Safe on any thread. Fails (never allocates) when the
// pixels decoding needs would exceed MAX_DECODED_BYTES, or when the header gives no size.
DecodedImage decode_image(const QByteArray& bytes, const tavik::ImageHint& hint,
                          double decode_scale);

}  // namespace tavik::qt
