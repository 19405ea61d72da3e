// The storage roots and the slideshow list on real folders.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "editor/slide_list.h"
#include "editor/storage.h"

using vimbrel::editor::SlideList;
using vimbrel::editor::Storage;
using Root = Storage::Root;

class TestStorage : public QObject {
    Q_OBJECT

  private slots:
    void writes_create_their_folders_and_copies_replace_when_asked() {
        QTemporaryDir dir;
        Storage s(VIMBREL_SOURCE_DIR, dir.filePath("p"), dir.filePath("d"));
        QVERIFY(s.write(Root::Documents, "vimbrel/deep/er/a.txt", "one"));
        QCOMPARE(*s.read(Root::Documents, "vimbrel/deep/er/a.txt"), QByteArray("one"));
        QVERIFY(s.write(Root::Private, "x/b.txt", "two"));
        QString error;
        QVERIFY(!s.copy(Root::Private, "x/b.txt", Root::Documents, "vimbrel/deep/er/a.txt", false,
                        &error));
        QVERIFY(error.contains("exists"));
        QCOMPARE(*s.read(Root::Documents, "vimbrel/deep/er/a.txt"), QByteArray("one"));
        QVERIFY(s.copy(Root::Private, "x/b.txt", Root::Documents, "vimbrel/deep/er/a.txt"));
        QCOMPARE(*s.read(Root::Documents, "vimbrel/deep/er/a.txt"), QByteArray("two"));
        // No temporary file is left beside a written one.
        QCOMPARE(QDir(dir.filePath("d/vimbrel/deep/er")).entryList(QDir::Files),
                 QStringList{"a.txt"});
        QVERIFY(!s.read(Root::Private, "missing.txt"));
        QVERIFY(!s.copy(Root::Private, "missing.txt", Root::Private, "y.txt"));
    }

    void a_failed_write_keeps_the_old_file() {
        QTemporaryDir dir;
        Storage s(VIMBREL_SOURCE_DIR, dir.filePath("p"), dir.filePath("d"));
        QVERIFY(s.write(Root::Private, "vimbrel/list.xml", "old"));
        // A folder where the file's folder should be: the write fails and says why.
        QVERIFY(s.write(Root::Private, "blocked", "a file"));
        QString error;
        QVERIFY(!s.write(Root::Private, "blocked/list.xml", "new", &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(*s.read(Root::Private, "vimbrel/list.xml"), QByteArray("old"));
    }

    void the_list_compares_entries_whole() {
        QTemporaryDir dir;
        Storage s(VIMBREL_SOURCE_DIR, dir.filePath("p"), dir.filePath("d"));
        SlideList list(s, [](const QString&) {});
        QVERIFY(!list.exists());
        list.add("roadtrip.sho");
        list.add("trip.sho");
        list.add("trip.sho");
        QCOMPARE(list.entries(), (QStringList{"roadtrip.sho", "trip.sho"}));
        list.remove("trip");
        list.remove("trip.sho");
        QCOMPARE(list.entries(), QStringList{"roadtrip.sho"});
        QCOMPARE(*s.read(Root::Private, SlideList::PATH),
                 QByteArray("<slidelist><vimbrel next=\"1\">corrupt.sho</vimbrel><vimbrel>"
                            "roadtrip.sho</vimbrel></slidelist>"));
        QCOMPARE(list.new_name(), QString("slideshow_1"));
        QCOMPARE(list.new_name(), QString("slideshow_2"));
    }
};

QTEST_MAIN(TestStorage)
#include "test_storage.moc"
