// Pictures decoded by the Qt host at the size they are shown, with the natural size reported.
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "support.h"
#include "tavik/qt/qt_host.h"
#include "tavik/qt/qt_image.h"

using tavik::qt::QtHost;
using tavik::qt::QtImage;

namespace {

quint32 crc32(const QByteArray& data) {
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data) {
        c ^= static_cast<quint8>(ch);
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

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
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(width, ihdr.data());
    qToBigEndian<quint32>(height, ihdr.data() + 4);
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 2;  // RGB
    QByteArray rows(3 * 1024, '\0');
    QByteArray zlib = qCompress(rows).mid(4);  // drop Qt's length prefix
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", zlib) +
           png_chunk("IEND", {});
}

struct Loaded {
    std::shared_ptr<const QtImage> image;
    std::optional<std::string> error;
};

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

}  // namespace

class TestImages : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString photo_;

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // A 24-megapixel photo.
        photo_ = dir_.filePath("photo.jpg");
        QImage big(6000, 4000, QImage::Format_RGB32);
        big.fill(QColor(40, 120, 200));
        QImageWriter w(photo_, "jpeg");
        w.setQuality(30);
        QVERIFY(w.write(big));
    }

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
        QCOMPARE(got.image->width(), 6000);
        QCOMPARE(got.image->height(), 4000);
        QCOMPARE(got.image->pixels().size(), pixels);
    }

    void exif_orientation_turns_the_natural_size() {
        const QString path = dir_.filePath("turned.jpg");
        QImage img(60, 40, QImage::Format_RGB32);
        img.fill(Qt::red);
        QImageWriter w(path, "jpeg");
        w.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY(w.write(img));
        QtHost host;
        host.set_log_echo(false);
        Loaded got = load(host, path, {{20, 30}, false, 1});
        QVERIFY2(got.image, got.error ? got.error->c_str() : "no image");
        QCOMPARE(QSize(got.image->width(), got.image->height()), QSize(40, 60));
        QCOMPARE(got.image->pixels().size(), QSize(20, 30));
    }

    void bad_pictures_fail_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a picture") << QByteArray("just some text, no picture") << "a.jpg"
                                       << "not a readable";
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
        QVERIFY2(QString::fromStdString(*got.error).contains(reason), got.error->c_str());
    }
};

QTEST_MAIN(TestImages)
#include "test_images.moc"
