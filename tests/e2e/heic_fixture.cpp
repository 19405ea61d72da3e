/*
 * Fills an RGB image with one colour, encodes it as HEVC through libheif and writes the file. Each
 * step runs only if the checked ones before it succeeded, and the path is returned only after the
 * write.
 */
#include "heic_fixture.h"

#include <libheif/heif.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace e2e {

QString make_heic(const QString& path, int w, int h, QColor colour) {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    QString made;
    // The image is created only once an encoder is found. Both pointers start null, so the cleanup
    // can tell what was obtained.
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code ==
            heif_error_Ok &&
        heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code ==
            heif_error_Ok) {
        heif_image_add_plane(image, heif_channel_interleaved, w, h, 8);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Rows are `stride` bytes apart, which may exceed w * 3 because of padding: with w
                // = 10 and a stride of 32, row 1 starts at byte 32, not 30.
                uint8_t* p = plane + y * stride + x * 3;
                p[0] = uint8_t(colour.red());
                p[1] = uint8_t(colour.green());
                p[2] = uint8_t(colour.blue());
            }
        heif_encoder_set_lossy_quality(encoder, 80);
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code ==
                heif_error_Ok &&
            heif_context_write_to_file(ctx, QFile::encodeName(path).constData()).code ==
                heif_error_Ok)
            made = path;
    }
    // Reached on success and failure alike.
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(ctx);
    return made;
}

}  // namespace e2e
