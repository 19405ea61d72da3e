/*
 * Decodes a HEIF picture held in memory into a QImage at the size it will be shown, upright.
 * decode_heif() opens the file with libheif, refuses sizes over the limit before any pixels are
 * decoded, then decodes, scales and turns. The turn comes from the EXIF block only when a walk
 * through the file's boxes finds no rotation or mirroring of its own. is_heif() is a separate test
 * on the first bytes, which decode_heif() does not call itself.
 */
#include "tavik/qt/media/heif_image.h"

#include <libheif/heif.h>

#include <QTransform>
#include <QtEndian>
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "tavik/qt/qt_host.h"

namespace tavik::qt {

namespace {

void init_libheif() {
    static std::once_flag once;
    // Loads libheif's codec plugins once for the process; never undone, the process may decode
    // until it exits.
    std::call_once(once, [] { heif_init(nullptr); });
}

// These deleters let decode_heif() return early at any step without leaking. Its owners are
// destroyed in reverse order of declaration, so the image and handle go before the context.
struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// An ISO base media box inside `data`: its type and its body.
struct Box {
    QByteArray type;
    // Points into the bytes that were walked and is valid only as long as they are; the type above
    // is a copy.
    QByteArrayView body;
};

// The boxes directly inside `data`; stops at the first malformed one.
std::vector<Box> boxes_in(QByteArrayView data) {
    std::vector<Box> out;
    qsizetype at = 0;
    // The smallest box is 8 bytes: a 32-bit size and a four-character type.
    while (data.size() - at >= 8) {
        quint64 size = qFromBigEndian<quint32>(data.data() + at);
        qsizetype header = 8;
        // Size 1 means that the real size follows the type as 64 bits; size 0 means that the box
        // runs to the end of the data.
        if (size == 1) {
            if (data.size() - at < 16) break;
            size = qFromBigEndian<quint64>(data.data() + at + 8);
            header = 16;
        } else if (size == 0) {
            size = static_cast<quint64>(data.size() - at);
        }
        // The size includes the header, so a smaller one would give a negative body length. Each
        // accepted size is at least 8, which also guarantees that the loop moves forward.
        if (size < static_cast<quint64>(header) || size > static_cast<quint64>(data.size() - at))
            break;
        out.push_back({QByteArray(data.data() + at + 4, 4),
                       data.sliced(at + header, static_cast<qsizetype>(size) - header)});
        // A box of size 20 with a short header has a 12-byte body, and the next box starts 20
        // bytes on.
        at += static_cast<qsizetype>(size);
    }
    return out;
}

std::optional<QByteArrayView> child(QByteArrayView data, const char* type) {
    for (const Box& b : boxes_in(data))
        if (b.type == type) return b.body;
    return std::nullopt;
}

// Whether the file's item properties (meta / iprp / ipco) hold a rotation or mirroring, which
// libheif applies when it decodes.
bool has_own_transformation(const QByteArray& bytes) {
    const auto meta = child(bytes, "meta");
    if (!meta || meta->size() < 4) return false;
    const auto iprp = child(meta->sliced(4), "iprp");  // after meta's version and flags
    if (!iprp) return false;
    const auto ipco = child(*iprp, "ipco");
    if (!ipco) return false;
    for (const Box& b : boxes_in(*ipco))
        if (b.type == "irot" || b.type == "imir") return true;
    return false;
}

// The picture turned and mirrored as EXIF orientation `o` says.
QImage oriented(QImage img, int o) {
    switch (o) {
        case 2:
            return img.mirrored(true, false);
        case 3:
            return img.mirrored(true, true);
        case 4:
            return img.mirrored(false, true);
        case 5:
            // The order matters: turning clockwise and then mirroring left to right swaps x and y,
            // which is orientation 5, while mirroring first would give orientation 7.
            return img.transformed(QTransform().rotate(90)).mirrored(true, false);
        case 6:
            return img.transformed(QTransform().rotate(90));
        case 7:
            return img.transformed(QTransform().rotate(90)).mirrored(false, true);
        case 8:
            return img.transformed(QTransform().rotate(270));
        default:
            return img;
    }
}

// Falls back to 1, which leaves the picture as it is, whenever the block is missing, too large or
// unreadable. Only the first Exif block is asked for.
int primary_exif_orientation(const heif_image_handle* handle) {
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1) return 1;
    const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size == 0 || size > 1024 * 1024) return 1;
    QByteArray block(static_cast<qsizetype>(size), '\0');
    if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) return 1;
    return exif_orientation(block);
}

DecodedImage failed(const QString& why, const heif_error& err) {
    DecodedImage out;
    out.error = why + QString::fromUtf8(err.message ? err.message : "");
    // The message is copied into the QString, so the result does not depend on the libheif context
    // that is freed when the caller returns.
    return out;
}

}  // namespace

bool is_heif(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const int len = static_cast<int>(std::min<qsizetype>(bytes.size(), 64));
    // Twelve bytes are the least that hold a box header and the major brand after it.
    return len >= 12 && heif_check_filetype(data, len) == heif_filetype_yes_supported;
}

int exif_orientation(const QByteArray& exif_block) {
    if (exif_block.size() < 4) return 1;
    // The block opens with a big-endian offset, counted from just after itself, to the TIFF
    // header. An offset of 6 skips "Exif" and its two zero bytes, so the TIFF data starts at byte
    // 10.
    const quint32 offset = qFromBigEndian<quint32>(exif_block.constData());
    if (offset > static_cast<quint32>(exif_block.size() - 4)) return 1;
    const QByteArrayView tiff = QByteArrayView(exif_block).sliced(4 + offset);
    if (tiff.size() < 8) return 1;
    // The length is given because the literal contains a zero byte, where the view would otherwise
    // end.
    const bool big = tiff.startsWith(QByteArrayView("MM\0*", 4));
    if (!big && !tiff.startsWith(QByteArrayView("II*\0", 4))) return 1;
    // Neither reader checks bounds: each use below must first make sure that its bytes lie inside
    // the TIFF data.
    auto u16 = [&](qsizetype at) {
        return big ? qFromBigEndian<quint16>(tiff.data() + at)
                   : qFromLittleEndian<quint16>(tiff.data() + at);
    };
    auto u32 = [&](qsizetype at) {
        return big ? qFromBigEndian<quint32>(tiff.data() + at)
                   : qFromLittleEndian<quint32>(tiff.data() + at);
    };
    const quint32 ifd = u32(4);
    // Offsets inside the TIFF data count from its own header. Two bytes must remain for the entry
    // count.
    if (ifd > static_cast<quint32>(tiff.size() - 2)) return 1;
    const int entries = u16(ifd);
    for (int i = 0; i < entries; ++i) {
        // Entries are 12 bytes each, after the 2-byte count: with the directory at 8, entry 3
        // starts at 8 + 2 + 36 = 46. The count comes from the file, so each entry is checked
        // against the end.
        const qsizetype at = ifd + 2 + qsizetype(i) * 12;
        if (at + 12 > tiff.size()) return 1;
        if (u16(at) != 0x0112) continue;  // Orientation, a SHORT
        // The value field starts 8 bytes into the entry, and a SHORT fills its first two bytes in
        // either byte order. Read as 32 bits, a big-endian 6 would come out as 0x00060000.
        const int o = u16(at + 8);
        return o >= 1 && o <= 8 ? o : 1;
    }
    return 1;
}

DecodedImage decode_heif(const QByteArray& bytes, const tavik::ImageHint& hint,
                         double decode_scale) {
    init_libheif();
    std::unique_ptr<heif_context, ContextFree> ctx(heif_context_alloc());
    // The context reads straight from `bytes`, which must stay alive and unchanged until the
    // context is freed.
    heif_error err = heif_context_read_from_memory_without_copy(ctx.get(), bytes.constData(),
                                                                bytes.size(), nullptr);
    if (err.code != heif_error_Ok) return failed(QStringLiteral("not a readable picture: "), err);
    heif_image_handle* raw_handle = nullptr;
    err = heif_context_get_primary_image_handle(ctx.get(), &raw_handle);
    if (err.code != heif_error_Ok) return failed(QStringLiteral("not a readable picture: "), err);
    std::unique_ptr<heif_image_handle, HandleFree> handle(raw_handle);

    // The size after the file's own transformations, and the size of its coded pixels.
    const QSize upright(heif_image_handle_get_width(handle.get()),
                        heif_image_handle_get_height(handle.get()));
    const QSize coded(heif_image_handle_get_ispe_width(handle.get()),
                      heif_image_handle_get_ispe_height(handle.get()));
    DecodedImage out;
    if (upright.isEmpty()) {
        out.error = QStringLiteral("not a readable picture: no size in its header");
        return out;
    }
    // Takes the larger of each side, since a crop makes the coded picture bigger than the upright
    // one and a rotation swaps its sides: 4000x3000 coded and 3000x4000 upright count as
    // 4000x4000x4 = 64,000,000 bytes. The first factor is widened so that the product cannot
    // overflow an int.
    const qint64 need = qint64(std::max(coded.width(), upright.width())) *
                        std::max(coded.height(), upright.height()) * 4;
    if (need > MAX_DECODED_BYTES) {
        out.error = QStringLiteral("picture too large to decode: %1x%2")
                        .arg(upright.width())
                        .arg(upright.height());
        return out;
    }
    // libheif already applies the file's own rotation or mirroring, so following EXIF as well
    // could turn the picture twice.
    const int exif = has_own_transformation(bytes) ? 1 : primary_exif_orientation(handle.get());
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    heif_image* raw_image = nullptr;
    err = heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                            options.get());
    if (err.code != heif_error_Ok) return failed(QStringLiteral("cannot decode picture: "), err);
    std::unique_ptr<heif_image, ImageFree> image(raw_image);
    int stride = 0;
    const uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0) {
        out.error = QStringLiteral("cannot decode picture: no pixels");
        return out;
    }
    // Scaled to the shown size in the decoded orientation, then turned: the large picture is
    // only read, and the copies made are of the small one.
    const bool turns = exif >= 5;
    // For orientations 5 to 8 the sides swap. A decoded 4000x3000 picture with orientation 6 has a
    // natural size of 3000x4000; if it is to be shown at 750x1000, it is scaled to 1000x750 and
    // then turned.
    out.natural = turns ? QSize(h, w) : QSize(w, h);
    const QSize shown = decode_size(out.natural, hint, decode_scale);
    const QSize shown_decoded = turns ? shown.transposed() : shown;
    // A view of libheif's pixels; every step below copies them before the image is released.
    const QImage view(plane, w, h, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const QImage scaled =
        shown_decoded == view.size()
            ? view
            : view.scaled(shown_decoded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The conversion is needed even when nothing was scaled or turned: the target format differs
    // from the view's, so it makes a buffer of its own, and the result no longer points at memory
    // that libheif frees on return.
    QImage img = oriented(
        scaled.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32),
        exif);
    out.pixels = std::move(img);
    return out;
}

}  // namespace tavik::qt
