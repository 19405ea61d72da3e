// Pictures decoded by the Qt host at the size they are shown, with the natural size reported;
// the formats people's photos come in, HEIF from phones upright whatever says it is turned.
#include <libheif/heif.h>

#include <QFileInfo>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cstring>

#include "support.h"
#include "tavik/qt/media/qt_image.h"
#include "tavik/qt/qt_host.h"

using tavik::qt::QtHost;
using tavik::qt::QtImage;

namespace {

// Computes the CRC that closes a PNG chunk, bit by bit with the low bit first. The register starts
// as all ones and is inverted at the end, so empty input gives 0.
quint32 crc32(const QByteArray& data) {
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data) {
        // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed,
        // which would flip the upper 24 bits of the register too.
        c ^= static_cast<quint8>(ch);
        // 0u - (c & 1u) is all ones when the bit shifted out is 1 and zero otherwise, so the
        // polynomial is mixed in without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// The length field counts the body alone, while the CRC covers the type and the body. An empty
// body, as for IEND, still gives 12 bytes: length, type and CRC. The type must be four characters
// long.
QByteArray png_chunk(const char* type, const QByteArray& body) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(body.size(), out.data());
    QByteArray typed = QByteArray(type) + body;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(typed), crc.data());
    return out + typed + crc;
}

// A valid PNG of a few hundred bytes whose header claims width x height.
QByteArray png_claiming(quint32 width, quint32 height) {
    // The last three bytes stay zero: the standard compression and filter methods, and no
    // interlacing.
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(width, ihdr.data());
    qToBigEndian<quint32>(height, ihdr.data() + 4);
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 2;  // RGB
    // 3072 zero bytes whatever size the header claims, so a claim of 60000 x 60000 costs no more
    // to build than one of 100 x 100.
    QByteArray rows(3 * 1024, '\0');
    QByteArray zlib = qCompress(rows).mid(4);  // drop Qt's length prefix
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", zlib) +
           png_chunk("IEND", {});
}

// What one load came to. Both members stay empty if the picture delivered is not a QtImage, which
// is why the tests fall back to the text "no image".
struct Loaded {
    std::shared_ptr<const QtImage> image;
    std::optional<std::string> error;
};

// Turns the host's callback-based loading into a plain call. The callbacks write into the local
// result by reference, so the wait has to come before the return. A wait that runs out is reported
// as an error like any other.
Loaded load(QtHost& host, const QString& file, tavik::ImageHint hint = {}) {
    Loaded out;
    tavik::LoadCallbacks<tavik::ImagePtr> cb;
    cb.done = [&](tavik::ImagePtr img) {
        out.image = std::dynamic_pointer_cast<const QtImage>(img);
    };
    cb.failed = [&](const std::string& e) { out.error = e; };
    auto handle =
        host.load_image(QUrl::fromLocalFile(file).toString().toStdString(), hint, std::move(cb));
    if (!host.wait_for_loads(60000)) out.error = "timed out";
    return out;
}

// A picture 60x40 whose top-left quarter is red and the rest green, so any turn or mirror shows.
QImage quartered() {
    QImage img(60, 40, QImage::Format_RGB32);
    img.fill(QColor(0, 200, 0));
    // The red corner can stand in four places and the picture can be 60x40 or 40x60, which
    // together tell apart all eight ways of turning and mirroring it.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) img.setPixelColor(x, y, QColor(220, 0, 0));
    return img;
}

// Minimal big-endian TIFF data holding only an Orientation tag, as a HEIF EXIF block holds it.
QByteArray exif_with_orientation(quint16 orientation) {
    // The explicit length keeps the zero bytes, at the first of which a plain string would end.
    // The last four bytes give the offset of the entry table: 8, directly behind this header.
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    // Two bytes for the count, twelve for the one entry, and four for the offset of a next table,
    // left zero because there is none.
    QByteArray entry(2 + 12 + 4, '\0');
    qToBigEndian<quint16>(1, entry.data());           // one entry
    qToBigEndian<quint16>(0x0112, entry.data() + 2);  // Orientation
    qToBigEndian<quint16>(3, entry.data() + 4);       // SHORT
    qToBigEndian<quint32>(1, entry.data() + 6);       // one value
    // A SHORT sits in the first two bytes of the four-byte value field, and the other two stay
    // zero. Written as a 32-bit number, 6 would land in the last two bytes and be read as 0.
    qToBigEndian<quint16>(orientation, entry.data() + 10);
    return tiff + entry;
}

// Encodes a HEIC with libheif: `turn` is written as the file's own irot/imir boxes, `exif` (when
// not 0) as the orientation of an EXIF block.
QByteArray encode_heic(const QImage& picture, heif_orientation turn, int exif) {
    // Three bytes per pixel in the order R, G, B, the layout of libheif's interleaved RGB plane,
    // so rows can be copied as they are.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* image = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                      &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // Copied row by row because libheif chooses its own stride and QImage pads its rows to four
    // bytes; only the width * 3 bytes of pixels are common to both.
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + y * stride, rgb.constScanLine(y), std::size_t(rgb.width()) * 3);
    heif_encoding_options* options = heif_encoding_options_alloc();
    // The pixels are encoded unturned; the turn is only recorded for the decoder to carry out.
    options->image_orientation = turn;
    heif_image_handle* handle = nullptr;
    heif_context_encode_image(ctx, image, encoder, options, &handle);
    // The block is attached to an image already in the file, so this needs the handle that
    // encoding returned. EXIF orientations start at 1, which leaves 0 free to mean none.
    if (exif) {
        const QByteArray block = exif_with_orientation(quint16(exif));
        heif_context_add_exif_metadata(ctx, handle, block.constData(), int(block.size()));
    }
    QByteArray out;
    // libheif takes a plain function pointer, so the lambda captures nothing and reaches the
    // output array through the user pointer handed to heif_context_write.
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                           static_cast<QByteArray*>(user)->append(static_cast<const char*>(data),
                                                                  qsizetype(size));
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    heif_context_write(ctx, &writer, &out);
    heif_image_handle_release(handle);
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    return out;
}

// Loose limits, because lossy coding and scaling shift the colours a little. The red of
// quartered(), (220, 0, 0), passes with room to spare; its green, (0, 200, 0), fails both
// conditions.
bool reddish(const QColor& c) {
    return c.red() > 150 && c.green() < 90;
}

}  // namespace

// All tests write into one temporary directory, so their file names must not clash. Each test row
// makes its own QtHost, so no decode scale set in one carries over to the next.
class TestImages : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Set once by initTestCase, which Qt Test runs before the other tests.
    QString photo_;

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // A 24-megapixel photo.
        photo_ = dir_.filePath("photo.jpg");
        // One flat colour is enough, since only sizes are compared for this photo.
        QImage big(6000, 4000, QImage::Format_RGB32);
        big.fill(QColor(40, 120, 200));
        QImageWriter w(photo_, "jpeg");
        w.setQuality(30);
        QVERIFY(w.write(big));
    }

    // The expected sizes are those of 6000x4000 placed in 800x480. Fitted, the height decides: 480
    // / 4000 = 0.12, giving 720x480. Covering, the width decides: 4000 * 800 / 6000 = 533.3,
    // rounded up to 534 so that no gap is left. Zoom and decode scale multiply this, up to the
    // photo's own size.
    void decoded_at_shown_size_data() {
        QTest::addColumn<bool>("cover");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("decode_scale");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("fitted") << false << 1.0 << 1.0 << QSize(720, 480);
        QTest::newRow("covering") << true << 1.0 << 1.0 << QSize(800, 534);
        QTest::newRow("zoomed twice") << true << 2.0 << 1.0 << QSize(1600, 1067);
        QTest::newRow("stage shown twice as large") << false << 1.0 << 2.0 << QSize(1440, 960);
        QTest::newRow("never upscaled") << true << 100.0 << 1.0 << QSize(6000, 4000);
    }

    void decoded_at_shown_size() {
        QFETCH(bool, cover);
        QFETCH(double, zoom);
        QFETCH(double, decode_scale);
        QFETCH(QSize, pixels);
        QtHost host;
        host.set_log_echo(false);
        host.set_decode_scale(decode_scale);
        tavik::ImageHint hint;
        hint.cover = cover;
        hint.zoom = zoom;
        Loaded got = load(host, photo_, hint);
        QVERIFY2(got.image, got.error ? got.error->c_str() : "no image");
        // The natural size must stay that of the file however small the decoded pixels are.
        QCOMPARE(got.image->width(), 6000);
        QCOMPARE(got.image->height(), 4000);
        QCOMPARE(got.image->pixels().size(), pixels);
    }

    void exif_orientation_turns_the_natural_size() {
        const QString path = dir_.filePath("turned.jpg");
        QImage img(60, 40, QImage::Format_RGB32);
        img.fill(Qt::red);
        QImageWriter w(path, "jpeg");
        // This writes the turn as orientation metadata; the stored pixels stay 60x40.
        w.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY(w.write(img));
        QtHost host;
        host.set_log_echo(false);
        // The box is half the upright size, 40x60. Fitting the stored 60x40 into it before the
        // turn would give only about 20x13, so the size check below also proves that the box is
        // applied to the upright picture.
        Loaded got = load(host, path, {{20, 30}, false, 1});
        QVERIFY2(got.image, got.error ? got.error->c_str() : "no image");
        QCOMPARE(QSize(got.image->width(), got.image->height()), QSize(40, 60));
        QCOMPARE(got.image->pixels().size(), QSize(20, 30));
    }

    // WebP, TIFF (through Qt's image format plugins) and HEIC (through libheif) are shown as
    // other pictures are: upright, decoded at their shown size; an animated GIF by its first
    // frame.
    void photo_formats_are_shown_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("webp") << "q.webp";
        QTest::newRow("tiff") << "q.tiff";
        QTest::newRow("heic") << "q.heic";
        QTest::newRow("animated gif") << "q.gif";
    }

    void photo_formats_are_shown() {
        QFETCH(QString, name);
        const QString path = dir_.filePath(name);
        const QString format = QFileInfo(path).suffix();
        if (format == "heic") {
            // libheif can be built without an HEVC encoder; the test then stops here and not at an
            // empty file later.
            QVERIFY(heif_have_encoder_for_format(heif_compression_HEVC));
            QVERIFY(test_support::write_file(path,
                                             encode_heic(quartered(), heif_orientation_normal, 0)));
        } else if (format == "gif") {
            // Two frames: the quartered picture, then all blue.
            const QString first = dir_.filePath("first.png");
            QVERIFY(quartered().save(first));
            // The still is looped into half a second of video and joined with blue at the same
            // rate. Were a blue frame picked, both colour checks below would fail.
            QVERIFY(test_support::run_tool(
                "ffmpeg", {"-loglevel", "error", "-y", "-loop", "1", "-t", "0.5", "-i", first, "-f",
                           "lavfi", "-i", "color=c=blue:s=60x40:d=0.5", "-filter_complex",
                           "[0:v]fps=4[a];[1:v]fps=4[b];[a][b]concat=n=2:v=1", path}));
        } else {
            QImageWriter w(path, format.toLatin1());
            QVERIFY2(w.write(quartered()), qPrintable(w.errorString()));
        }
        QtHost host;
        host.set_log_echo(false);
        Loaded got = load(host, path, {{30, 20}, false, 1});
        QVERIFY2(got.image, got.error ? got.error->c_str() : "no image");
        QCOMPARE(QSize(got.image->width(), got.image->height()), QSize(60, 40));
        const QImage& px = got.image->pixels();
        QCOMPARE(px.size(), QSize(30, 20));
        // At half size the red quarter covers x 0 to 14 and y 0 to 9. Both sampled points lie well
        // away from its edges, where scaling and compression mix the colours.
        QVERIFY2(reddish(px.pixelColor(4, 4)), qPrintable(px.pixelColor(4, 4).name()));
        QCOMPARE(px.pixelColor(25, 15).green() > 150, true);
    }

    // libheif applies a HEIF's own rotation boxes; an EXIF orientation is applied only without
    // them, so a phone photo that carries both is turned once.
    void heif_orientation_is_applied_once_data() {
        QTest::addColumn<int>("turn");
        QTest::addColumn<int>("exif");
        QTest::addColumn<bool>("turned");
        QTest::newRow("upright") << int(heif_orientation_normal) << 0 << false;
        QTest::newRow("own rotation box") << int(heif_orientation_rotate_90_cw) << 0 << true;
        // EXIF orientation 6 asks for a quarter turn clockwise, the same turn as
        // heif_orientation_rotate_90_cw.
        QTest::newRow("EXIF orientation only") << int(heif_orientation_normal) << 6 << true;
        QTest::newRow("both, for the same turn") << int(heif_orientation_rotate_90_cw) << 6 << true;
    }

    void heif_orientation_is_applied_once() {
        QFETCH(int, turn);
        QFETCH(int, exif);
        QFETCH(bool, turned);
        const QString path = dir_.filePath(QString("turn%1_exif%2.heic").arg(turn).arg(exif));
        QVERIFY(
            test_support::write_file(path, encode_heic(quartered(), heif_orientation(turn), exif)));
        QtHost host;
        host.set_log_echo(false);
        // Shown at half its size: scaled and turned.
        Loaded got = load(host, path, {{30, 30}, false, 1});
        QVERIFY2(got.image, got.error ? got.error->c_str() : "no image");
        const QSize natural(got.image->width(), got.image->height());
        const QImage& px = got.image->pixels();
        // The square box of 30 fits either outcome at exactly half size: 60x40 becomes 30x20, and
        // 40x60 becomes 20x30.
        QCOMPARE(px.size(), natural / 2);
        if (!turned) {
            QCOMPARE(natural, QSize(60, 40));
            QVERIFY(reddish(px.pixelColor(2, 2)));
            return;
        }
        // Turned a quarter clockwise: the red quarter stands at the top right.
        QCOMPARE(natural, QSize(40, 60));
        // In the 20x30 result the red quarter covers x 10 to 19 and y 0 to 14. The other two
        // points, at the top left and bottom right, rule out the opposite turn and mirrored
        // pictures.
        QVERIFY2(reddish(px.pixelColor(17, 2)), qPrintable(px.pixelColor(17, 2).name()));
        QVERIFY(!reddish(px.pixelColor(2, 2)));
        QVERIFY(!reddish(px.pixelColor(17, 27)));
    }

    void bad_pictures_fail_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a picture") << QByteArray("just some text, no picture") << "a.jpg"
                                       << "not a readable";
        // Twenty bytes are the signature (8), the chunk's length and type (4 each) and the width
        // (4), so the file ends just before the height.
        QTest::newRow("truncated header") << png_claiming(100, 100).left(20) << "b.png"
                                          << "not a readable";
        // 60000 x 60000 would take 14 GB; the header alone must be enough to refuse it.
        QTest::newRow("huge dimensions") << png_claiming(60000, 60000) << "huge.png"
                                         << "too large";
        QTest::newRow("empty file") << QByteArray() << "empty.png"
                                    << "not a readable";
    }

    void bad_pictures_fail() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QString path = dir_.filePath(name);
        QVERIFY(test_support::write_file(path, bytes));
        QtHost host;
        host.set_log_echo(false);
        Loaded got = load(host, path);
        QVERIFY(!got.image);
        QVERIFY(got.error);
        // The reason is compared as well, because a load that merely timed out would also leave an
        // error and no image.
        QVERIFY2(QString::fromStdString(*got.error).contains(reason), got.error->c_str());
    }
};

QTEST_MAIN(TestImages)
#include "test_images.moc"
