// Pictures decoded ahead of their loads by the Qt host: a planned picture is delivered from the
// decode made ahead (the file may be gone by then), exactly as its own load would deliver it;
// at most two are held; a failing or mismatched one loads as usual and fails the same way.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <memory>
#include <optional>

#include <sched.h>

#include "tavik/qt/media/qt_image.h"
#include "tavik/qt/qt_host.h"

using tavik::qt::QtHost;
using tavik::qt::QtImage;

namespace {

struct Loaded {
    std::shared_ptr<const QtImage> image;
    std::optional<std::string> error;
};

std::string url(const QString& file) {
    return QUrl::fromLocalFile(file).toString().toStdString();
}

Loaded load(QtHost& host, const QString& file, const tavik::ImageHint& hint) {
    Loaded out;
    tavik::LoadCallbacks<tavik::ImagePtr> cb;
    cb.done = [&](tavik::ImagePtr img) {
        out.image = std::dynamic_pointer_cast<const QtImage>(img);
    };
    cb.failed = [&](const std::string& e) { out.error = e; };
    auto handle = host.load_image(url(file), hint, std::move(cb));
    if (!host.wait_for_loads(60000)) out.error = "timed out";
    return out;
}

// A 1200x800 JPEG of one colour with a darker band, so each file is told apart.
QString photo(const QTemporaryDir& dir, const QString& name, QColor colour) {
    QImage img(1200, 800, QImage::Format_RGB32);
    img.fill(colour);
    for (int y = 300; y < 400; ++y)
        for (int x = 0; x < 1200; ++x) img.setPixelColor(x, y, colour.darker(200));
    const QString path = dir.filePath(name);
    return img.save(path, "JPEG", 90) ? path : QString();
}

// Sets VIMBREL_DECODE_AHEAD for the hosts made while it lives.
struct AheadSetting {
    explicit AheadSetting(const char* value) { qputenv("VIMBREL_DECODE_AHEAD", value); }
    ~AheadSetting() { qunsetenv("VIMBREL_DECODE_AHEAD"); }
};

// Whether a decoded JPEG pixel is `colour`, but for the encoder's rounding.
bool near(QColor pixel, QColor colour) {
    return std::abs(pixel.red() - colour.red()) < 8 &&
           std::abs(pixel.green() - colour.green()) < 8 &&
           std::abs(pixel.blue() - colour.blue()) < 8;
}

const tavik::ImageHint COVER{{800, 480}, true, 1};
const tavik::ImageHint ZOOMED{{800, 480}, false, 2};

}  // namespace

class PicturesAheadTest : public QObject {
    Q_OBJECT
  private slots:
    // Planned a, b, c, d: a is decoded at once, each load moves the window of two on,
    // and b, whose file is gone by its load, still arrives as decoded before.
    void loads_are_served_from_the_decodes_ahead() {
        QTemporaryDir dir;
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
        QStringList files;
        for (int i = 0; i < 4; ++i)
            files << photo(dir, QStringLiteral("p%1.jpg").arg(i), colours[i]);
        QtHost host;
        if (!host.pictures_ahead()) QSKIP("one processor: nothing is decoded ahead");
        host.plan_images({{url(files[0]), COVER},
                          {url(files[1]), ZOOMED},
                          {url(files[2]), COVER},
                          {url(files[3]), COVER}});
        QCOMPARE(host.pictures_ahead()->held(), 1);  // a alone until it is loaded

        auto a = load(host, files[0], COVER);
        QVERIFY(a.image);
        QCOMPARE(a.image->pixels().size(), QSize(800, 534));
        QVERIFY(near(a.image->pixels().pixelColor(400, 100), Qt::red));
        QCOMPARE(host.pictures_ahead()->held(), 2);  // b and c

        host.pictures_ahead()->wait_for_decodes();
        QVERIFY(QFile::remove(files[1]));
        auto b = load(host, files[1], ZOOMED);
        QVERIFY2(b.image, b.error ? b.error->c_str() : "");
        QCOMPARE(b.image->width(), 1200);
        QCOMPARE(b.image->pixels().size(), QSize(1200, 800));  // fitted 720 high, zoomed twice
        QVERIFY(near(b.image->pixels().pixelColor(600, 100), Qt::green));

        // The same pixels as a host that does not decode ahead gives.
        AheadSetting off("0");
        QtHost plain;
        QVERIFY(!plain.pictures_ahead());
        auto c_ahead = load(host, files[2], COVER);
        auto c_plain = load(plain, files[2], COVER);
        QVERIFY(c_ahead.image && c_plain.image);
        QVERIFY(c_ahead.image->pixels() == c_plain.image->pixels());
        QCOMPARE(host.pictures_ahead()->held(), 1);  // d, the last
    }

    // A picture that fails ahead fails its load with the message the plain load gives; one
    // loaded with another hint, or after the stage's scale changed, is decoded for the load.
    void failures_and_mismatches_load_as_usual() {
        QTemporaryDir dir;
        const QString broken = dir.filePath("broken.jpg");
        {
            QFile f(broken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("\xFF\xD8\xFF\xE0 not really a picture", 26));
        }
        const QString p = photo(dir, "p.jpg", Qt::cyan);
        const QString q = photo(dir, "q.jpg", Qt::magenta);
        const QString missing = dir.filePath("missing.jpg");

        std::optional<std::string> plain_broken, plain_missing;
        {
            AheadSetting off("0");
            QtHost plain;
            plain_broken = load(plain, broken, COVER).error;
            plain_missing = load(plain, missing, COVER).error;
        }
        QVERIFY(plain_broken && plain_missing);

        QtHost host;
        if (!host.pictures_ahead()) QSKIP("one processor: nothing is decoded ahead");
        host.plan_images(
            {{url(broken), COVER}, {url(missing), COVER}, {url(p), COVER}, {url(q), COVER}});
        host.pictures_ahead()->wait_for_decodes();
        QCOMPARE(load(host, broken, COVER).error, plain_broken);
        QCOMPARE(load(host, missing, COVER).error, plain_missing);

        host.pictures_ahead()->wait_for_decodes();
        auto other_hint = load(host, p, ZOOMED);  // planned with COVER
        QVERIFY(other_hint.image);
        QCOMPARE(other_hint.image->pixels().size(), QSize(1200, 800));
        host.set_decode_scale(1.5);
        auto rescaled = load(host, q, COVER);
        QVERIFY(rescaled.image);
        QCOMPARE(rescaled.image->pixels().size(), QSize(1200, 800));  // 1200x720 covered
    }

    // Ten planned pictures loaded with every other one passed over: never more than two held,
    // and the ones passed over are not kept.
    void at_most_two_are_held() {
        QTemporaryDir dir;
        std::vector<tavik::PlannedImage> plan;
        QStringList files;
        for (int i = 0; i < 10; ++i) {
            files << photo(dir, QStringLiteral("p%1.jpg").arg(i),
                           QColor::fromHsv(i * 36, 200, 200));
            plan.push_back({url(files.back()), COVER});
        }
        QtHost host;
        if (!host.pictures_ahead()) QSKIP("one processor: nothing is decoded ahead");
        host.plan_images(plan);
        for (int i = 0; i < 10; i += 2) {
            QVERIFY(load(host, files[i], COVER).image);
            QVERIFY(host.pictures_ahead()->held() <= 2);
        }
        QCOMPARE(host.pictures_ahead()->held(), 1);  // only p9, after p8
        host.plan_images({});
        QCOMPARE(host.pictures_ahead()->held(), 0);
    }

    // Pinned to one processor, a host decodes nothing ahead: there is no core to spare.
    void one_processor_decodes_nothing_ahead() {
        cpu_set_t all, one;
        QVERIFY(sched_getaffinity(0, sizeof all, &all) == 0);
        CPU_ZERO(&one);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &all)) {
                CPU_SET(c, &one);
                break;
            }
        QVERIFY(sched_setaffinity(0, sizeof one, &one) == 0);
        auto host = std::make_unique<QtHost>();
        QVERIFY(sched_setaffinity(0, sizeof all, &all) == 0);
        QVERIFY(!host->pictures_ahead());
        host->plan_images({{"file:///nowhere.jpg", COVER}});  // harmless
    }
};

QTEST_GUILESS_MAIN(PicturesAheadTest)
#include "test_pictures_ahead.moc"
