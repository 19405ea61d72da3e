// SAVE on a real full disk: private storage on a small tmpfs, filled up to a few free bytes. The
// save says "File Could not be saved!", and every file that was there before (the slideshow, the
// working copy, the thumbnail, the media, the profile) is byte for byte what it was, the list
// still lists what it listed, and no temporary file is left. With room again, SAVE works.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QtTest>

#include "editor_roots.h"
#include "small_disk.h"

using namespace e2e;
using test_support::SmallDisk;

namespace {

// Every file under `root` but the filler and the list, by its path below `root`.
QMap<QString, QByteArray> snapshot(const QString& root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (relative == "filler" || relative == "vimbrel/slidelist.xml") continue;
        QFile f(path);
        files[relative] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
    }
    return files;
}

}  // namespace

class FullDisk : public QObject {
    Q_OBJECT
  private slots:
    void a_save_on_a_full_disk_changes_nothing_data();
    void a_save_on_a_full_disk_changes_nothing();
};

void FullDisk::a_save_on_a_full_disk_changes_nothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<long long>("free");
    // Up to a whole slideshow's size beyond 4 KB: the working copy would fit, the slideshow not.
    for (const char* name : {"roadtrip", "trip"})
        for (long long free : {0LL, 4096LL, 12288LL, -1LL})
            QTest::addRow("%s, %s", name,
                          free < 0 ? "room for one copy" : qPrintable(QString::number(free)))
                << QString(name) << free;
}

void FullDisk::a_save_on_a_full_disk_changes_nothing() {
    QFETCH(QString, name);
    QFETCH(long long, free);
    EditorRoots r;
    SmallDisk disk(r.private_root(), 512 * 1024);
    if (!disk.ok()) QSKIP(qPrintable(disk.why()));
    // The mount hides what the roots made: the profile again, then a slideshow of 40 slides with
    // its working copy and thumbnail.
    QDir().mkpath(r.vimbrel_file(""));
    QFile profile(r.vimbrel_file("vimbrel_user.xml"));
    QVERIFY(profile.open(QIODevice::WriteOnly));
    profile.write("<user><name>Ann</name><email>a@b.c</email><key>k0123456789abcdefk</key></user>");
    profile.close();
    std::vector<vimbrel::SlideSettings> slides;
    for (int n = 0; n < 40; ++n) slides.push_back(r.picture_slide("wide.png", 320, 200));
    r.write_slideshow("roadtrip", slides);
    r.write_list({"roadtrip.sho"}, 3);
    QVERIFY(QFile::copy(r.vimbrel_file("roadtrip.sho"), r.vimbrel_file("vimbrel.xml")));
    make_picture(r.vimbrel_file("roadtrip__thumb.jpg"), 160, 100, Qt::red);
    const qint64 show_size = QFileInfo(r.vimbrel_file("roadtrip.sho")).size();
    QVERIFY(show_size > 16384);
    QVERIFY(disk.fill_leaving(free < 0 ? show_size + 4096 : free));

    const QMap<QString, QByteArray> before = snapshot(r.private_root());
    const QStringList save{"click all_icons_mc.open_btn", "tile roadtrip.sho",
                           "type filename_txt " + name, "click all_icons_mc.save_btn", "wait 0.5"};
    const Run run = r.run(save);
    QVERIFY2(run.finished && run.exit_code == 0, qPrintable(run.err));
    QCOMPARE(EditorRoots::said(run), QStringList{"msg ERROR File Could not be saved!"});
    const QMap<QString, QByteArray> after = snapshot(r.private_root());
    QCOMPARE(after.keys(), before.keys());
    for (const QString& f : before.keys()) QVERIFY2(after[f] == before[f], qPrintable(f));
    QCOMPARE(r.list_entries(), QStringList{"roadtrip.sho"});

    // With room again the same save works, and leaves no temporary file either.
    disk.empty_filler();
    const Run again = r.run(save);
    QCOMPARE(EditorRoots::said(again),
             (QStringList{"msg NOTIFY Processing....<br><br>Please be patient!",
                          "msg SUCCESS File Saved!"}));
    QCOMPARE(r.list_entries(), name == "trip" ? (QStringList{"roadtrip.sho", "trip.sho"})
                                              : QStringList{"roadtrip.sho"});
    QCOMPARE(
        vimbrel::Document::load_file(r.vimbrel_file(name + ".sho").toStdString()).slide_count(),
        std::size_t(40));
    QVERIFY(!QImage(r.vimbrel_file(name + "__thumb.jpg")).isNull());
    QCOMPARE(QDir(r.vimbrel_file("")).entryList({".vimbrel-tmp-*"}, QDir::Files | QDir::Hidden),
             QStringList());
}

QTEST_MAIN(FullDisk)
#include "test_full_disk.moc"
