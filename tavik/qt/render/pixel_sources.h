// What the renderer draws of a picture or a video: any host's decoded pixels, live or offline.
#pragma once

#include <QImage>

namespace tavik::qt {

// A decoded picture's pixels, drawn into the rectangle (0, 0, width(), height()) of its image.
class PicturePixels {
  public:
    virtual ~PicturePixels() = default;
    virtual const QImage& pixels() const = 0;
    // The same picture at half the size of pixels(), where it is kept; the renderer draws from
    // it a picture shown at that size or less.
    virtual const QImage* half_pixels() const { return nullptr; }
};

// A video's picture now; null before its first frame.
class VideoPicture {
  public:
    virtual ~VideoPicture() = default;
    virtual QImage current_image() const = 0;
};

}  // namespace tavik::qt
