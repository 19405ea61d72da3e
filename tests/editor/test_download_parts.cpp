// The download's pieces that need no service: names from outside checked, the catalogue read
// and linked by position, the panel's figures, and files that appear only when complete.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "editor/online/catalogue.h"
#include "editor/online/download_file.h"
#include "editor/online/download_progress.h"
#include "editor/online/safe_name.h"
#include "editor/online/template_media.h"
#include "small_disk.h"

using namespace vimbrel::editor::online;
using test_support::SmallDisk;

// Checks the parts of a download that work on plain values and local files, so no server or window
// is needed. Names and catalogues are fed in as fixed text, and a refusal is mostly judged by a
// fragment of its message. The panel's figures come from byte counts, with a running target that
// is passed from call to call and may be set on the way. The file tests work in fresh temporary
// folders and follow DownloadFile from open through append to commit, or to being dropped before
// it.
class TestDownloadParts : public QObject {
    Q_OBJECT

  private slots:
    void names_from_outside() {
        const QString longest = QString(251, 'a') + ".mp3";  // 255 bytes
        for (const QString& good : {QString("FembotCaress.mp3"), QString("my song.mp3"),
                                    QString("été.mp3"), QString(".hidden"), longest})
            QVERIFY2(!unsafe_name(good), qPrintable(good));
        // Where a name breaks two rules, the fragment fixes which one is reported:
        // "../../etc/passwd" also has separators but is refused for its "..", and "c:\x" is
        // refused for the separator, not the drive letter. Two dots are refused inside a name too,
        // as in "a..mp3".
        const struct {
            QString name;
            const char* why;
        } bad[] = {
            {"", "empty"},
            {".", "folder itself"},
            {"..", "\"..\""},
            {"../../etc/passwd", "\"..\""},
            {"a..mp3", "\"..\""},
            {"rsc/x.jpg", "separator"},
            {"/etc/passwd", "separator"},
            {"a\\b.mp3", "separator"},
            {QString("x") + QChar(0) + ".mp3", "NUL"},
            {"C:evil.mp3", "drive letter"},
            {"c:\\x", "separator"},
            {longest + "a", "255 bytes"},
            {QString(128, QChar(0xE9)), "255 bytes"},  // 128 characters, 256 bytes
        };
        for (const auto& row : bad) {
            const auto why = unsafe_name(row.name);
            QVERIFY2(why, qPrintable(row.name));
            QVERIFY2(why->contains(row.why), qPrintable(*why));
            // A NUL in the name must not be carried into the message, where it would end a C
            // string early.
            QVERIFY(!why->contains(QChar(0)));
        }
    }

    void catalogue_links_lists_by_position() {
        // The category elements carry no names: only their order links them to the items.
        const QByteArray text = R"(<?xml version="1.0" encoding="utf-8"?>
<download>
  <categories>
    <item label="Music : Feel Good" data="music_feel_good"/>
    <item data="calm"/>
    <item label="Template" data="templates"/>
  </categories>
  <category><item label="Fembot Caress" data="FembotCaress.mp3"/><item label="B" data="b.mp3"/></category>
  <category/>
  <category><item label="T" data="test_template.sho"/></category>
  <category><item label="spare" data="spare.mp3"/></category>
</download>)";
        QString error;
        const auto c = Catalogue::parse(text, &error);
        QVERIFY2(c, qPrintable(error));
        QCOMPARE(c->categories.size(), std::size_t(3));
        QCOMPARE(c->categories[0].label, QString("Music : Feel Good"));
        QCOMPARE(c->categories[1].label, QString("calm"));  // no label: its data
        QCOMPARE(c->categories[2].data, QString("templates"));
        // Three category items meet four lists. The surplus list with spare.mp3 is dropped, so
        // files is as long as categories and one index serves both.
        QCOMPARE(c->files.size(), std::size_t(3));
        QCOMPARE(c->files[0].size(), std::size_t(2));
        QCOMPARE(c->files[0][0].label, QString("Fembot Caress"));
        QCOMPARE(c->files[0][1].data, QString("b.mp3"));
        // The empty list keeps its place. Were it skipped, test_template.sho would move from index
        // 2 to 1, under "calm".
        QVERIFY(c->files[1].empty());
        QCOMPARE(c->files[2][0].data, QString("test_template.sho"));
    }

    void unreadable_catalogues_say_why() {
        // Surplus lists are accepted above, but too few are refused, since a category would have
        // nothing to link to. A missing label is no error, while missing data is, in categories
        // and lists alike.
        const struct {
            QByteArray text;
            const char* why;
        } bad[] = {
            {"", ""},
            {"<download><categories><item data='a'/></categories>", ""},  // not closed
            {"not xml at all", ""},
            {"<download/>", "no categories"},
            {"<download><categories/></download>", "no categories"},
            {"<download><categories><item data='a'/><item data='b'/></categories>"
             "<category/></download>",
             "2 categories but 1"},
            {"<download><categories><item label='x'/></categories><category/></download>",
             "no data"},
            {"<download><categories><item data='a'/></categories>"
             "<category><item label='song'/></category></download>",
             "no data"},
        };
        for (const auto& row : bad) {
            // Made anew for each row, so a message from the row before cannot pass for this one's.
            QString error;
            QVERIFY2(!Catalogue::parse(row.text, &error), row.text.constData());
            QVERIFY2(!error.isEmpty() && error.contains(row.why), qPrintable(error));
        }
    }

    void panel_figures_at_reports() {
        // A music file of 3 MiB: both bars measure it; the first report sets the target.
        double target = -1;
        // The arguments are the bytes received, the file's length, the megabytes finished before
        // it, and the target. A target below zero is not yet set: this call fills it in from the
        // length, 3145728 / 1048576 = 3.
        auto f = download_figures(1048576, 3145728, 0, target);
        QCOMPARE(target, 3.0);
        QCOMPARE(f.single_width, 134);  // ceil(1/3 * 400)
        QCOMPARE(f.all_width, 134);
        QCOMPARE(f.single_text, QString("1 / 3 mb"));
        QCOMPARE(f.all_text, QString("1 / 3 mb"));
        f = download_figures(2000000, 3145728, 0, target);  // 1.9073486 MiB
        QCOMPARE(f.single_width, 255);                      // ceil(254.31)
        QCOMPARE(f.all_width, 255);                         // ceil(1.907 / 3 * 400) = ceil(254.27)
        QCOMPARE(f.single_text, QString("1.907 / 3 mb"));
        f = download_figures(3145728, 3145728, 0, target);
        QCOMPARE(f.single_width, 400);
        QCOMPARE(f.all_text, QString("3 / 3 mb"));

        // A template's media: the target stays the recorded total; done adds what finished.
        target = 10.5;
        // 1024000 bytes are 0.977 MB after rounding, and 4.953 + 0.977 gives the 5.93 of the
        // overall figure.
        f = download_figures(1024000, 2048000, 4.953, target);
        QCOMPARE(target, 10.5);
        QCOMPARE(f.single_width, 200);
        QCOMPARE(f.all_width, 226);  // ceil(5.93 / 10.5 * 400) = ceil(225.90)
        QCOMPARE(f.single_text, QString("0.977 / 1.953 mb"));
        QCOMPARE(f.all_text, QString("5.93 / 10.5 mb"));
        // Real files larger than recorded: the bar stops at its end.
        QCOMPARE(download_figures(1024000, 2048000, 12, target).all_width, 400);

        // A file too small to show in megabytes, and one of unknown length.
        target = -1;
        // Both 50 and 100 bytes round to 0 megabytes, so the target becomes 0 and cannot serve as
        // a divisor. The overall bar is expected at 200, like the file's own, which comes from the
        // bytes: 50 / 100 * 400.
        f = download_figures(50, 100, 0, target);
        QCOMPARE(target, 0.0);
        QCOMPARE(f.single_width, 200);
        QCOMPARE(f.all_width, 200);
        QCOMPARE(f.all_text, QString("0 / 0 mb"));
        target = -1;
        // With a length of -1 the bytes received so far stand for the whole, so the bar is full.
        f = download_figures(1048576, -1, 0, target);
        QCOMPARE(f.single_width, 400);
        QCOMPARE(f.single_text, QString("1 / 1 mb"));
    }

    void files_appear_only_when_complete() {
        QTemporaryDir dir;
        const QString target = dir.filePath("vimbrel/download/song.mp3");
        // Hidden files are listed too, because the temporary file's name starts with a dot.
        auto folder_entries = [&] {
            return QDir(dir.filePath("vimbrel/download"))
                .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        {
            DownloadFile f;
            // The temporary folder starts empty, so open() also has to make vimbrel/download.
            QVERIFY(f.open(target));
            QVERIFY(f.append("first "));
            QVERIFY(f.append("second"));
            QVERIFY(!QFile::exists(target));
            QVERIFY(f.temporary().contains("/.vimbrel-download-"));
            QVERIFY(!f.temporary().contains(".mp3"));
            QVERIFY(f.commit());
        }
        QFile read(target);
        QVERIFY(read.open(QIODevice::ReadOnly));
        QCOMPARE(read.readAll(), QByteArray("first second"));
        // Readable by others as any file the editor writes, not private as a temporary file.
        QVERIFY(read.permissions() & QFileDevice::ReadOther);
        // Closed so that it can be opened again below: QFile refuses to open a file that is
        // already open.
        read.close();
        QCOMPARE(folder_entries(), QStringList{"song.mp3"});

        // A second download replaces it; one dropped half way leaves the first as it was.
        {
            DownloadFile f;
            QVERIFY(f.open(target));
            QVERIFY(f.append("again"));
            QVERIFY(f.commit());
        }
        {
            // Without a commit() the object just goes out of scope, and that alone has to remove
            // the temporary file and spare the target.
            DownloadFile f;
            QVERIFY(f.open(target));
            QVERIFY(f.append("half"));
        }
        QVERIFY(read.open(QIODevice::ReadOnly));
        QCOMPARE(read.readAll(), QByteArray("again"));
        QCOMPARE(folder_entries(), QStringList{"song.mp3"});

        // Past the limit nothing more is taken and discarding leaves nothing.
        DownloadFile small(8);
        QVERIFY(small.open(dir.filePath("vimbrel/download/big.mp3")));
        // The limit is inclusive: eight bytes fit and the ninth is refused, with a message that
        // gives the final name, not the temporary one.
        QVERIFY(small.append("12345678"));
        QString error;
        QVERIFY(!small.append("9", &error));
        QCOMPARE(error, QString("big.mp3 is larger than 8 bytes"));
        // This object lives to the end of the test, so its temporary file must be discarded before
        // the folder is listed.
        small.discard();
        QCOMPARE(folder_entries(), QStringList{"song.mp3"});
        // What an interrupted download left goes when the next one starts.
        DownloadFile left;
        QVERIFY(left.open(dir.filePath("vimbrel/download/other.mp3")));
        // Finished but not committed, the download leaves a second entry in the folder.
        // remove_leftovers() must take that one and spare song.mp3.
        QVERIFY(left.finish());
        QCOMPARE(folder_entries().size(), 2);
        DownloadFile::remove_leftovers(dir.filePath("vimbrel/download"));
        QCOMPARE(folder_entries(), QStringList{"song.mp3"});
        QCOMPARE(DownloadFile::too_large("x.mp3"), QString("x.mp3 is larger than 2 GiB"));
    }

    // A download that meets a full disk fails loudly and leaves the file it would replace, and
    // no temporary file, as it was.
    void a_full_disk_keeps_the_old_file() {
        QTemporaryDir dir;
        const QString folder = dir.filePath("small");
        SmallDisk disk(folder, 256 * 1024);
        if (!disk.ok()) QSKIP(qPrintable(disk.why()));
        const QString target = folder + "/song.mp3";
        {
            DownloadFile f;
            QVERIFY(f.open(target) && f.append("the old song") && f.commit());
        }
        // The old song was stored while there was room. Now 8 KiB stay free against as many as
        // four pieces of 16 KiB, so even the first is too big.
        QVERIFY(disk.fill_leaving(8 * 1024));
        bool failed = false;
        QString error;
        {
            DownloadFile f;
            QVERIFY(f.open(target, &error));
            const QByteArray piece(16 * 1024, 'x');
            // The lack of space may show at an append or, if bytes were held in a buffer, only at
            // the commit, so either counts. After a failed append the loop stops and commit() is
            // not called.
            for (int i = 0; i < 4 && !failed; ++i) failed = !f.append(piece, &error);
            failed = failed || !f.commit(&error);
        }
        QVERIFY2(failed, "a download larger than the free space was reported as stored");
        QVERIFY(!error.isEmpty());
        QFile read(target);
        QVERIFY(read.open(QIODevice::ReadOnly));
        QCOMPARE(read.readAll(), QByteArray("the old song"));
        disk.empty_filler();
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"song.mp3"});
    }

    void template_media_keep_other_files() {
        QTemporaryDir dir;
        auto write = [&](const QString& name, const QByteArray& bytes) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write("arrived", "template picture");
        write("same.jpg", "template picture");
        write("other.jpg", "the user's picture");
        write("taken.jpg", "the user's picture");
        write("plain", "no extension");
        write("taken_2.jpg", "another picture");
        write("taken_3.jpg", "template picture");
        const QString arrived = dir.filePath("arrived");
        QVERIFY(same_bytes(arrived, dir.filePath("same.jpg")));
        QVERIFY(!same_bytes(arrived, dir.filePath("other.jpg")));
        QVERIFY(!same_bytes(arrived, dir.filePath("missing.jpg")));
        const QString rsc = dir.path();
        // A free name is kept, and a name whose file holds the same bytes is used again. Otherwise
        // a number goes before the extension, so the user's file is not overwritten. For taken.jpg
        // the search passes taken_2.jpg, which differs, and settles on taken_3.jpg, which matches.
        QCOMPARE(media_name_in(rsc, "new.jpg", arrived), QString("new.jpg"));
        QCOMPARE(media_name_in(rsc, "same.jpg", arrived), QString("same.jpg"));
        QCOMPARE(media_name_in(rsc, "other.jpg", arrived), QString("other_2.jpg"));
        QCOMPARE(media_name_in(rsc, "taken.jpg", arrived), QString("taken_3.jpg"));
        QCOMPARE(media_name_in(rsc, "plain", arrived), QString("plain_2"));
        write(QString(251, 'L') + ".jpg", "a long one");
        // The name already has 251 + 4 = 255 bytes and its file differs. Adding _2 would make 257,
        // past the limit for a name, so the result is empty.
        QCOMPARE(media_name_in(rsc, QString(251, 'L') + ".jpg", arrived), QString());
    }
};

QTEST_GUILESS_MAIN(TestDownloadParts)
#include "test_download_parts.moc"
