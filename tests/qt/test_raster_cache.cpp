// The raster cache's bound: the least recently used rasters go first, a hit counts as a use, and
// what is handed out stays put while other rasters come and go.
#include <QTest>
#include <vector>

#include "tavik/qt/render/raster_cache.h"

using tavik::qt::RasterCache;
using tavik::qt::RasterKey;

namespace {

RasterKey key(const char* art) {
    return RasterKey{QString::fromLatin1(art), 0, QSize(10, 10), {}, 0};
}

// 10x10 ARGB32: 400 bytes.
QImage raster(QRgb colour) {
    QImage img(10, 10, QImage::Format_ARGB32_Premultiplied);
    img.fill(colour);
    return img;
}

}  // namespace

class TestRasterCache : public QObject {
    Q_OBJECT

  private slots:
    void drops_the_least_recently_used() {
        RasterCache cache(3 * 400);
        cache.insert(key("a"), raster(0xff000001));
        cache.insert(key("b"), raster(0xff000002));
        const QImage* c = &cache.insert(key("c"), raster(0xff000003));
        // A hit on "a" makes "b" the oldest, so the fourth raster drops "b".
        QVERIFY(cache.find(key("a")));
        cache.insert(key("d"), raster(0xff000004));
        QCOMPARE(cache.count(), 3);
        QCOMPARE(cache.bytes(), 3 * 400);
        QVERIFY(!cache.find(key("b")));
        QVERIFY(cache.find(key("a")) && cache.find(key("d")));
        QCOMPARE(cache.find(key("c")), c);  // still where it was handed out
        QCOMPARE(c->pixel(0, 0), 0xff000003u);
        // Now "a" and "d" are older than "c"; a raster of twice the size drops both.
        QVERIFY(cache.find(key("c")));
        const QImage big = raster(0xff000005).scaled(20, 10);
        cache.insert(key("e"), big);
        QVERIFY(!cache.find(key("a")) && !cache.find(key("d")));
        QVERIFY(cache.find(key("c")) && cache.find(key("e")));
        QCOMPARE(cache.bytes(), 3 * 400);
    }

    // Keys that compare equal find each other: a tint whose zeros carry a minus sign (a product
    // of matrices makes them) is the tint without, and one entry whatever order they come in.
    void a_tint_finds_its_raster_whatever_the_sign_of_its_zeros() {
        RasterCache cache(4 * 400);
        RasterKey plus = key("a");
        plus.tint.m = {0.5, 0, 0, 0, 10, 0, 0.5, 0, 0, 10, 0, 0, 0.5, 0, 10, 0, 0, 0, 1, 0};
        RasterKey minus = plus;
        for (double& v : minus.tint.m)
            if (v == 0) v = -0.0;
        QVERIFY(qHash(plus) == qHash(minus));
        const QImage* stored = &cache.insert(plus, raster(0xff000001));
        QCOMPARE(cache.find(minus), stored);
        cache.insert(minus, raster(0xff000002));
        QCOMPARE(cache.count(), 1);
        QCOMPARE(cache.find(plus)->pixel(0, 0), 0xff000002u);
        RasterKey other = plus;
        other.tint.m[4] = 11;
        QVERIFY(!cache.find(other));
    }

    void keeps_the_one_just_stored_and_replaces_by_key() {
        RasterCache cache(400);
        cache.insert(key("a"), raster(0xff000001));
        // Over the bound on its own: everything else goes, it stays.
        const QImage& big = cache.insert(key("b"), raster(0xff000002).scaled(20, 20));
        QCOMPARE(cache.count(), 1);
        QCOMPARE(big.width(), 20);
        // Stored again under the same key: the bytes are counted once.
        cache.insert(key("b"), raster(0xff000003));
        QCOMPARE(cache.count(), 1);
        QCOMPARE(cache.bytes(), 400);
        QCOMPARE(cache.find(key("b"))->pixel(0, 0), 0xff000003u);
        cache.remove(key("b"));
        QCOMPARE(cache.count(), 0);
        QCOMPARE(cache.bytes(), 0);
    }

    // Long runs of hits, misses of several sizes, re-stores and removals against a plain model
    // of least-recently-used: the same rasters stay, with the same bytes, after every step.
    void matches_a_plain_model_over_long_runs() {
        const qint64 bound = 20 * 400;
        RasterCache cache(bound);
        std::vector<std::pair<QString, qint64>> model;  // most recent first
        auto touch = [&](const QString& name) {
            for (std::size_t i = 0; i < model.size(); ++i)
                if (model[i].first == name) {
                    auto e = model[i];
                    model.erase(model.begin() + std::ptrdiff_t(i));
                    model.insert(model.begin(), e);
                    return true;
                }
            return false;
        };
        auto drop = [&](const QString& name) {
            for (std::size_t i = 0; i < model.size(); ++i)
                if (model[i].first == name) model.erase(model.begin() + std::ptrdiff_t(i));
        };
        quint32 seed = 12345;
        auto next = [&](quint32 n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        for (int step = 0; step < 5000; ++step) {
            const QString name = "r" + QString::number(next(40));
            const QByteArray art = name.toLatin1();
            const quint32 op = next(10);
            if (op < 5) {
                QCOMPARE(cache.find(key(art.constData())) != nullptr, touch(name));
            } else if (op < 9) {
                const int width = 10 * int(1 + next(3));  // 400, 800 or 1200 bytes
                drop(name);
                model.insert(model.begin(), {name, qint64(width) * 40});
                cache.insert(key(art.constData()), raster(0xff000000).scaled(width, 10));
                qint64 total = 0;
                for (const auto& e : model) total += e.second;
                while (total > bound && model.size() > 1) {
                    total -= model.back().second;
                    model.pop_back();
                }
            } else {
                drop(name);
                cache.remove(key(art.constData()));
            }
            qint64 total = 0;
            for (const auto& e : model) total += e.second;
            QCOMPARE(cache.count(), int(model.size()));
            QCOMPARE(cache.bytes(), total);
        }
        for (const auto& e : model) QVERIFY(cache.find(key(e.first.toLatin1().constData())));
    }
};

QTEST_MAIN(TestRasterCache)
#include "test_raster_cache.moc"
