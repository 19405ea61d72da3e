// The storage roots and the slideshow list on real folders.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

#include <sys/stat.h>

#include "editor/slide_list.h"
#include "editor/storage.h"
#include "small_disk.h"

using test_support::SmallDisk;
using vimbrel::editor::AtomicFile;
using vimbrel::editor::CopyOptions;
using vimbrel::editor::SlideList;
using vimbrel::editor::Storage;
using Root = Storage::Root;

// Each test works in its own temporary folder, with the private root at p and the documents root
// at d. The application root is the source folder, and reads through it are also given absolute
// paths.
class TestStorage : public QObject {
    Q_OBJECT

  private slots:
    void writes_create_their_folders_and_copies_replace_when_asked() {
        QTemporaryDir dir;
        Storage s(VIMBREL_SOURCE_DIR, dir.filePath("p"), dir.filePath("d"));
        // Not even the root d exists yet, so the write has to make the whole chain of folders.
        QVERIFY(s.write(Root::Documents, "vimbrel/deep/er/a.txt", "one"));
        QCOMPARE(*s.read(Root::Documents, "vimbrel/deep/er/a.txt"), QByteArray("one"));
        QVERIFY(s.write(Root::Private, "x/b.txt", "two"));
        QString error;
        // With the replace argument false an existing target is refused and stays as it was. Left
        // out, as in the next copy, the argument means replace.
        QVERIFY(!s.copy(Root::Private, "x/b.txt", Root::Documents, "vimbrel/deep/er/a.txt", false,
                        &error));
        QVERIFY(error.contains("exists"));
        QCOMPARE(*s.read(Root::Documents, "vimbrel/deep/er/a.txt"), QByteArray("one"));
        QVERIFY(s.copy(Root::Private, "x/b.txt", Root::Documents, "vimbrel/deep/er/a.txt"));
        QCOMPARE(*s.read(Root::Documents, "vimbrel/deep/er/a.txt"), QByteArray("two"));
        // No temporary file is left beside a written one.
        QCOMPARE(QDir(dir.filePath("d/vimbrel/deep/er")).entryList(QDir::Files),
                 QStringList{"a.txt"});
        // A missing file gives an empty result, which is why the successful reads are
        // dereferenced.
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

    // On a real full disk every kind of write fails, says so, keeps the old file byte for byte
    // and leaves no temporary file; with room again the same write works.
    void a_full_disk_fails_every_write_and_keeps_the_old_file_data() {
        // All the rows leave less than the 40000 bytes to be written, but by different amounts:
        // with 0 free there is no room at all, while 36864 lets most of the data through before
        // the disk is full.
        QTest::addColumn<long long>("free");
        for (long long free : {0LL, 4096LL, 12288LL, 36864LL})
            QTest::addRow("%lld bytes free", free) << free;
    }
    void a_full_disk_fails_every_write_and_keeps_the_old_file() {
        QFETCH(long long, free);
        QTemporaryDir dir;
        // The small disk stands in the place of the private root. The documents root stays on the
        // ordinary disk.
        SmallDisk disk(dir.filePath("p"), 256 * 1024);
        // Where such a disk cannot be set up the test is skipped with the reason, not failed.
        if (!disk.ok()) QSKIP(qPrintable(disk.why()));
        Storage s(VIMBREL_SOURCE_DIR, dir.filePath("p"), dir.filePath("d"));
        // The new content is larger than the largest free space in the rows, so it cannot fit, and
        // it differs from the old in size and bytes, so a partial replacement would show.
        const QByteArray old(20000, 'o'), big(40000, 'n');
        QVERIFY(s.write(Root::Private, "vimbrel/a.xml", old));
        // The source of the copies lies outside the small disk and takes none of its room, so a
        // failing copy fails on the target side.
        QVERIFY(s.write(Root::Documents, "big.bin", big));
        // The disk is filled only now, since the old file had to be written first.
        QVERIFY(disk.fill_leaving(free));

        QString error;
        QVERIFY(!s.write(Root::Private, "vimbrel/a.xml", big, &error));
        QVERIFY2(error.contains("No space left"), qPrintable(error));
        // Cleared so that the next check cannot pass on the text left by the write.
        error.clear();
        QVERIFY(!s.copy(Root::Documents, "big.bin", Root::Private, "vimbrel/a.xml", true, &error));
        QVERIFY2(error.contains("No space left"), qPrintable(error));
        // Two files written together: the first fits, the second does not; neither is replaced.
        QVERIFY(s.write(Root::Documents, "small.txt", "x"));
        AtomicFile first(s.path(Root::Private, "vimbrel/a.xml"));
        AtomicFile second(s.path(Root::Private, "vimbrel/b.xml"));
        // The chain stops at the first step that fails. With nothing free that can be in the first
        // file already, otherwise it is in the second; the result is false either way.
        const bool both = first.open() && first.write(QByteArray(100, 'n')) && first.sync() &&
                          second.open() && second.write(big) && second.sync();
        QVERIFY(!both);
        // The second file is not cancelled here and is still alive when the folder is listed
        // below, so its failed write has to have removed its own temporary.
        first.cancel();

        QCOMPARE(*s.read(Root::Private, "vimbrel/a.xml"), old);
        QVERIFY(!s.exists(Root::Private, "vimbrel/b.xml"));
        // Hidden files are listed too, so that a temporary with a leading dot would be found.
        QCOMPARE(QDir(dir.filePath("p/vimbrel")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"a.xml"});

        disk.empty_filler();
        // The copy that failed above now goes through and replaces the file, so the failures left
        // nothing behind that blocks it.
        QVERIFY(s.copy(Root::Documents, "big.bin", Root::Private, "vimbrel/a.xml"));
        QCOMPARE(*s.read(Root::Private, "vimbrel/a.xml"), big);
    }

    // Special files are refused at once, never read: a FIFO would block for ever, a link to
    // /dev/zero would read until memory runs out.
    void special_files_are_refused_at_once() {
        QTemporaryDir dir;
        Storage s(VIMBREL_SOURCE_DIR, dir.filePath("p"), dir.filePath("d"));
        // The name looks like a picture, so a check by extension would let the pipe through.
        const QString fifo = dir.filePath("x.jpg");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        QVERIFY(QFile::link("/dev/zero", dir.filePath("zero.mp3")));
        // The third path, made from an empty name, is the temporary folder itself: a folder is
        // refused like the pipe and the link to the device.
        for (const QString& f : {fifo, dir.filePath("zero.mp3"), dir.filePath("")}) {
            QString error;
            QVERIFY(!vimbrel::editor::copy_file_atomically(f, dir.filePath("copy"), CopyOptions{},
                                                           &error));
            QVERIFY2(error.contains("not a regular file"), qPrintable(error));
            // Reading has to refuse them as well, not just copying.
            QVERIFY(!s.read(Root::Application, f));
        }
        QVERIFY(!QFile::exists(dir.filePath("copy")));
    }

    void copies_keep_limits_and_never_replace_their_source() {
        QTemporaryDir dir;
        Storage s(VIMBREL_SOURCE_DIR, dir.filePath("p"), dir.filePath("d"));
        // 3 << 20 is 3145728 bytes and the limit below is 2 << 20, or 2097152, so the file is one
        // megabyte too large. The message counts a megabyte as 1 << 20.
        QVERIFY(s.write(Root::Private, "a.bin", QByteArray(3 << 20, 'a')));
        const QString a = s.path(Root::Private, "a.bin");
        CopyOptions limited;
        limited.max_bytes = 2 << 20;
        QString error;
        QVERIFY(!vimbrel::editor::copy_file_atomically(a, dir.filePath("b.bin"), limited, &error));
        QVERIFY2(error.contains("larger than 2 MB"), qPrintable(error));
        // A copy over the limit leaves no shortened target behind.
        QVERIFY(!QFile::exists(dir.filePath("b.bin")));
        // The source itself, also through a link, is never the target.
        QVERIFY(QFile::link(a, dir.filePath("link.bin")));
        // The link has another path but leads to the same file, so comparing path strings would
        // not be enough.
        for (const QString& target : {a, dir.filePath("link.bin")}) {
            QVERIFY(!vimbrel::editor::copy_file_atomically(a, target, CopyOptions{}, &error));
            QVERIFY2(error.contains("the source itself"), qPrintable(error));
        }
        // The source still has its full size: neither attempt opened it for writing and cut it
        // short.
        QCOMPARE(QFileInfo(a).size(), qint64(3 << 20));
        // Pieces of a megabyte add up to the whole file.
        QVERIFY(vimbrel::editor::copy_file_atomically(a, dir.filePath("c.bin"), CopyOptions{}));
        QCOMPARE(*s.read(Root::Application, dir.filePath("c.bin")), QByteArray(3 << 20, 'a'));
    }

    void leftover_temporaries_are_removed_and_nothing_else() {
        QTemporaryDir dir;
        Storage s(VIMBREL_SOURCE_DIR, dir.filePath("p"), dir.filePath("d"));
        const QString prefix = AtomicFile::TEMP_PREFIX;
        // A leftover is the prefix followed by exactly six characters. aB3dE6 and zzzzzz fit,
        // long_name with its nine does not and has to stay, as does an ordinary slideshow.
        for (const QString& f : {"vimbrel/" + prefix + "aB3dE6", "vimbrel/rsc/" + prefix + "zzzzzz",
                                 "vimbrel/" + prefix + "long_name", QString("vimbrel/keep.sho")})
            QVERIFY(s.write(Root::Private, f, "x"));
        // A leftover deeper down in the documents root, to show that the search covers both roots
        // and their subfolders.
        QVERIFY(s.write(Root::Documents, "vimbrel/trip/rsc/" + prefix + "QQQQQQ", "x"));
        // Two from the private root and one from the documents root.
        QCOMPARE(s.remove_leftovers().size(), 3);
        QCOMPARE(QDir(dir.filePath("p/vimbrel")).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{prefix + "long_name", "keep.sho"}));
        QVERIFY(QDir(dir.filePath("p/vimbrel/rsc")).isEmpty());
        QVERIFY(QDir(dir.filePath("d/vimbrel/trip/rsc")).isEmpty());
    }

    void the_list_compares_entries_whole() {
        QTemporaryDir dir;
        Storage s(VIMBREL_SOURCE_DIR, dir.filePath("p"), dir.filePath("d"));
        // The callback takes the list's messages, which are ignored here.
        SlideList list(s, [](const QString&) {});
        QVERIFY(!list.exists());
        list.add("roadtrip.sho");
        list.add("trip.sho");
        // An entry that is already listed is not added a second time.
        list.add("trip.sho");
        QCOMPARE(list.entries(), (QStringList{"roadtrip.sho", "trip.sho"}));
        // Without its extension this matches no entry. Matching by part of the name would have
        // taken roadtrip.sho as well.
        list.remove("trip");
        list.remove("trip.sho");
        QCOMPARE(list.entries(), QStringList{"roadtrip.sho"});
        // The first element carries the counter and is not a slideshow, so entries() leaves it
        // out. The counter is still 1 because no name has been asked for.
        QCOMPARE(*s.read(Root::Private, SlideList::PATH),
                 QByteArray("<slidelist><vimbrel next=\"1\">corrupt.sho</vimbrel><vimbrel>"
                            "roadtrip.sho</vimbrel></slidelist>"));
        // Each call uses up a number, whether or not the name is ever added to the list.
        QCOMPARE(list.new_name(), QString("slideshow_1"));
        QCOMPARE(list.new_name(), QString("slideshow_2"));
    }

    // A hand-edited counter is read saturating: it never wraps round and never goes back.
    void the_counter_saturates_data() {
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("name");
        QTest::addColumn<long long>("after");
        const long long max = std::numeric_limits<long long>::max();
        // Twenty digits, beyond what a long long can hold: the value is held at the maximum
        // instead of wrapping to some other number.
        QTest::newRow("huge") << "99999999999999999999"
                              << "slideshow_9223372036854775807" << max;
        QTest::newRow("largest") << "9223372036854775807"
                                 << "slideshow_9223372036854775807" << max;
        // One below the maximum can still be raised once, so the counter ends exactly at the
        // limit.
        QTest::newRow("below the largest") << "9223372036854775806"
                                           << "slideshow_9223372036854775806" << max;
        // A value below 1 counts as 1, so the first name gets number 1 and the counter goes to 2.
        // Text that is no number is treated the same way.
        QTest::newRow("negative") << "-5"
                                  << "slideshow_1" << 2LL;
        QTest::newRow("no number") << "abc"
                                   << "slideshow_1" << 2LL;
    }
    void the_counter_saturates() {
        QFETCH(QString, next);
        QFETCH(QString, name);
        QFETCH(long long, after);
        QTemporaryDir dir;
        Storage s(VIMBREL_SOURCE_DIR, dir.filePath("p"), dir.filePath("d"));
        // Written before the SlideList is made, so that the list finds the edited counter.
        QVERIFY(s.write(Root::Private, SlideList::PATH,
                        "<slidelist><vimbrel next=\"" + next.toUtf8() +
                            "\">corrupt.sho</vimbrel></slidelist>"));
        SlideList list(s, [](const QString&) {});
        QCOMPARE(list.new_name(), name);
        QCOMPARE(list.next_number(), after);
        QVERIFY(list.new_name().startsWith("slideshow_"));
        // At the maximum the counter stays where it is; otherwise it goes up by one, as from 2 to
        // 3 in the negative row. The test comes before the addition because after + 1 would
        // overflow at the limit.
        QCOMPARE(list.next_number(),
                 after == std::numeric_limits<long long>::max() ? after : after + 1);
    }
};

QTEST_MAIN(TestStorage)
#include "test_storage.moc"
