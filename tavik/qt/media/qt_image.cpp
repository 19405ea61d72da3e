#include "tavik/qt/media/qt_image.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <cmath>

#include "tavik/qt/media/heif_image.h"
#include "tavik/qt/qt_host.h"

namespace tavik::qt {

QSize decode_size(QSize natural, const tavik::ImageHint& hint, double decode_scale) {
    if (natural.isEmpty()) return natural;
    const double tw = hint.target.w * decode_scale, th = hint.target.h * decode_scale;
    const double fx = tw / natural.width(), fy = th / natural.height();
    double f = (hint.cover ? std::max(fx, fy) : std::min(fx, fy)) * hint.zoom;
    if (!std::isfinite(f) || f <= 0 || f >= 1) return natural;
    return {std::max(1, static_cast<int>(std::ceil(natural.width() * f))),
            std::max(1, static_cast<int>(std::ceil(natural.height() * f)))};
}

namespace {

DecodedImage decode_at_size(const QByteArray& bytes, const tavik::ImageHint& hint,
                            double decode_scale) {
    if (is_heif(bytes)) return decode_heif(bytes, hint, decode_scale);
    DecodedImage out;
    QByteArray data = bytes;  // shared, not copied
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Qt's own guard, in megabytes, backs up the checks below.
    reader.setAllocationLimit(static_cast<int>(MAX_DECODED_BYTES / (1024 * 1024)));

    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) {
        out.error = QStringLiteral("not a readable picture: ") + reader.errorString();
        return out;
    }
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    out.natural = turned ? stored.transposed() : stored;
    const QSize shown = decode_size(out.natural, hint, decode_scale);
    const QSize shown_stored = turned ? shown.transposed() : shown;  // in the file's orientation

    // Only the JPEG decoder really decodes at a reduced size (libjpeg's DCT scaling); other
    // formats that accept a scaled size still decode in full first, then scale.
    const bool scales_itself = reader.format() == "jpeg" || reader.format() == "jpg";
    // libjpeg reduces by at most 8 before the final smooth scaling.
    const QSize allocated = scales_itself
                                ? QSize(std::max(shown_stored.width(), (stored.width() + 7) / 8),
                                        std::max(shown_stored.height(), (stored.height() + 7) / 8))
                                : stored;
    const qint64 need = qint64(allocated.width()) * allocated.height() * 4;
    if (need > MAX_DECODED_BYTES) {
        out.error = QStringLiteral("picture too large to decode: %1x%2")
                        .arg(stored.width())
                        .arg(stored.height());
        return out;
    }
    if (shown != out.natural) reader.setScaledSize(shown_stored);
    QImage img = reader.read();
    if (img.isNull()) {
        out.error = QStringLiteral("cannot decode picture: ") + reader.errorString();
        return out;
    }
    // Painting premultiplied or opaque pixels is the raster engine's fast path.
    img.convertTo(img.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                        : QImage::Format_RGB32);
    out.pixels = std::move(img);
    return out;
}

// `img` (32 bits a pixel) at half its size, each pixel the rounded mean of its 2x2 pixels (an
// odd last row or column is left out).
QImage halved(const QImage& img) {
    QImage out(img.width() / 2, img.height() / 2, img.format());
    if (out.isNull()) return out;
    for (int y = 0; y < out.height(); ++y) {
        const auto* a = reinterpret_cast<const quint32*>(img.constScanLine(2 * y));
        const auto* b = reinterpret_cast<const quint32*>(img.constScanLine(2 * y + 1));
        auto* o = reinterpret_cast<quint32*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const quint32 p[4] = {a[2 * x], a[2 * x + 1], b[2 * x], b[2 * x + 1]};
            // Two channels at a time in 16-bit lanes: four bytes sum to at most 1020.
            quint32 rb = 0x00020002, ag = 0x00020002;
            for (quint32 v : p) {
                rb += v & 0x00FF00FF;
                ag += (v >> 8) & 0x00FF00FF;
            }
            o[x] = ((rb >> 2) & 0x00FF00FF) | (((ag >> 2) & 0x00FF00FF) << 8);
        }
    }
    return out;
}

}  // namespace

DecodedImage decode_image(const QByteArray& bytes, const tavik::ImageHint& hint,
                          double decode_scale) {
    DecodedImage out = decode_at_size(bytes, hint, decode_scale);
    if (out.error.isEmpty() && hint.zoom >= 2 && out.pixels.width() >= 2 &&
        out.pixels.height() >= 2)
        out.half = halved(out.pixels);
    return out;
}

}  // namespace tavik::qt
