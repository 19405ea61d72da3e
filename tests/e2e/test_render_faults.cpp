// vimbrel-render with faulty input: a package made from its own folder, names that clean alike,
// names of 255 bytes, and shows whose pictures cannot be shown. Nothing of the user's is lost,
// and a failure is never reported as success.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "e2e_support.h"

using namespace e2e;

namespace {

QByteArray hash_of(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Every file of `folder` by its name, with its content's hash.
QMap<QString, QByteArray> hashes(const QString& folder) {
    QMap<QString, QByteArray> out;
    for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        out[f] = hash_of(folder + "/" + f);
    return out;
}

// The package's document: every slide's media name, each a file of rsc/ beside it.
QStringList media_names(const QString& package) {
    QStringList names;
    const auto doc = vimbrel::Document::load_file((package + "/rsc/vimbrel.sho").toStdString());
    for (std::size_t i = 0; i < doc.slide_count(); ++i)
        names << QString::fromStdString(doc.slide(i).child("path")->attr_or("name"));
    return names;
}

}  // namespace

class RenderFaults : public QObject {
    Q_OBJECT
  private slots:
    void packages_never_lose_a_source_data();
    void packages_never_lose_a_source();
    void a_failed_picture_still_gives_its_slide();
    void a_show_with_nothing_to_show_makes_no_video();
};

void RenderFaults::packages_never_lose_a_source_data() {
    QTest::addColumn<bool>("own_folder");  // --from P/rsc --package P, or another folder
    QTest::addColumn<int>("name_bytes");   // of the names that clean alike
    QTest::newRow("own folder") << true << 7;
    QTest::newRow("another folder") << false << 7;
    QTest::newRow("own folder, 255-byte names") << true << 255;
    QTest::newRow("another folder, 255-byte names") << false << 255;
}

// "a b.jpg" (a JPEG) and "a_b.jpg" (a PNG named .jpg) clean alike; with the package's own rsc/
// as the folder, a_b.jpg is already where its copy would go.
void RenderFaults::packages_never_lose_a_source() {
    QFETCH(bool, own_folder);
    QFETCH(int, name_bytes);
    QTemporaryDir dir;
    const QString package = dir.filePath("P");
    const QString folder = own_folder ? package + "/rsc" : dir.filePath("photos");
    const QString tail = QString(name_bytes - 7, 'x') + ".jpg";
    const QString spaced = "a b" + tail, plain = "a_b" + tail;
    QVERIFY(QFile::encodeName(spaced).size() == name_bytes);
    QVERIFY(!make_picture(folder + "/" + spaced, 64, 40, Qt::red).isEmpty());
    {
        QImage blue(48, 30, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QVERIFY(blue.save(folder + "/" + plain, "PNG"));
    }
    QVERIFY(!make_picture(folder + "/c.png", 32, 20, Qt::green).isEmpty());
    const QMap<QString, QByteArray> sources = hashes(folder);
    QCOMPARE(sources.size(), 3);

    const auto r = render({"--from", folder, "--package", package, "--seconds", "1"});
    QVERIFY2(r.finished && r.exit_code == 0, qPrintable(r.err));
    // Every source is still there, unchanged.
    const QMap<QString, QByteArray> after = hashes(folder);
    for (const QString& name : sources.keys())
        QVERIFY2(after.value(name) == sources[name], qPrintable(name.left(20)));
    // Three slides, three names, each within 255 bytes, each holding one source's bytes.
    const QStringList names = media_names(package);
    QCOMPARE(names.size(), 3);
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 3);
    QSet<QByteArray> copied;
    for (const QString& name : names) {
        QVERIFY2(QFile::encodeName(name).size() <= 255, qPrintable(name));
        QVERIFY(name.endsWith(".jpg") || name.endsWith(".png"));
        copied.insert(hash_of(package + "/rsc/" + name));
    }
    QCOMPARE(copied, QSet<QByteArray>(sources.begin(), sources.end()));
    QCOMPARE(QDir(package + "/rsc").entryList({".vimbrel-tmp-*"}, QDir::Files | QDir::Hidden),
             QStringList());
}

// A slide whose picture fails plays as the stage shows it: black with its caption, for its
// whole time, and the failure is listed.
void RenderFaults::a_failed_picture_still_gives_its_slide() {
    if (!have_ffmpeg()) QSKIP("ffmpeg is needed");
    QTemporaryDir dir;
    QFile broken(dir.filePath("broken.png"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(3000, 'z'));
    broken.close();
    auto s = slide_of(broken.fileName());
    s.caption_text = "STILL HERE";
    s.caption_color = 0xFFFFFF;
    s.slide_time = 2;
    const QString show = write_show(dir.filePath("a.sho"), {s});
    const QString mp4 = dir.filePath("a.mp4");
    const auto r = render({show, "--output", mp4});
    QVERIFY2(r.finished && r.exit_code == 0, qPrintable(r.err));
    QVERIFY2(r.err.contains("slide 0: picture"), qPrintable(r.err));
    const auto probe =
        run_program("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                "stream=nb_frames", "-of", "csv=p=0", mp4});
    QVERIFY2(probe.out.trimmed().toInt() > 60, qPrintable(probe.out + probe.err));
    // The caption is drawn: a frame in the middle is not all black.
    const QString png = dir.filePath("mid.png");
    run_program("ffmpeg", {"-v", "error", "-y", "-ss", "2.5", "-i", mp4, "-frames:v", "1", png});
    const QImage mid(png);
    QVERIFY(!mid.isNull());
    int bright = 0;
    for (int y = 0; y < mid.height(); ++y)
        for (int x = 0; x < mid.width(); ++x) bright += qGray(mid.pixel(x, y)) > 128;
    QVERIFY2(bright > 100, qPrintable(QString::number(bright)));
}

// No slide could start: no file, an exit code that says so, and the failures listed.
void RenderFaults::a_show_with_nothing_to_show_makes_no_video() {
    QTemporaryDir dir;
    const QString empty = write_show(dir.filePath("empty.sho"), {});
    const QString mp4 = dir.filePath("out.mp4");
    const auto r = render({empty, "--output", mp4});
    QVERIFY(r.finished);
    QCOMPARE(r.exit_code, 1);
    QVERIFY2(r.err.contains("no slide of the show could be shown"), qPrintable(r.err));
    QCOMPARE(QDir(dir.path()).entryList({"*.mp4*"}, QDir::Files | QDir::Hidden), QStringList());
}

QTEST_MAIN(RenderFaults)
#include "test_render_faults.moc"
