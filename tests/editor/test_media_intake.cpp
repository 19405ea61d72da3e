// Picked files that must not reach storage as they are: special files are refused at once, files
// over the limit of their kind are refused before any byte is read, long names are cut to fit,
// and a large file is copied in pieces, never held whole in memory.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLabel>

#include "editor/slide/current_slide.h"
#include "editor_rig.h"

using vimbrel::editor::EditorMain;

namespace {

// The most memory this process has held so far, in bytes.
long long peak_memory() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// A file of `bytes` that takes no room on the disk until written.
bool sparse_file(const QString& path, qint64 bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.resize(bytes);
}

}  // namespace

class TestMediaIntake : public QObject {
    Q_OBJECT
    EditorRig rig_;

    QString media(const QString& name) const { return rig_.dir.filePath("media/" + name); }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            rig_.editor->host().wait_for_loads();
        }
    }
    void answer(const QString& file) {
        rig_.editor->pick_files = [file](const QString&) {
            return std::optional<QStringList>(QStringList{file});
        };
    }
    // Through the browse button, or the swap button once the slide has media.
    void pick_picture(const QString& file, const char* button = "all_icons_mc.browse_btn") {
        answer(file);
        QVERIFY(rig_.click(button));
        QVERIFY(rig_.click("media_pg_mc.browse_image_btn"));
        settle();
    }
    void pick_music(const QString& file) {
        answer(file);
        rig_.editor->musicBox();
        settle();
    }

  private slots:
    void initTestCase() { QDir().mkpath(rig_.dir.filePath("media")); }
    void init() {
        QDir(rig_.private_root()).removeRecursively();
        rig_.messages.clear();
        rig_.write_profile();
        rig_.start();
    }

    // A FIFO would block the copy for ever and a link to /dev/zero would read until memory runs
    // out: both are refused at once with the drop's message, and nothing reaches storage.
    void special_files_are_refused_at_once_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("music");
        QTest::newRow("FIFO as a picture") << "fifo.jpg" << false;
        QTest::newRow("FIFO as music") << "fifo.mp3" << true;
        QTest::newRow("/dev/zero as a picture") << "zero.jpg" << false;
        QTest::newRow("/dev/zero as music") << "zero.mp3" << true;
    }
    void special_files_are_refused_at_once() {
        QFETCH(QString, name);
        QFETCH(bool, music);
        const QString path = media(name);
        QFile::remove(path);
        if (name.startsWith("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        else
            QVERIFY(QFile::link("/dev/zero", path));
        if (music)
            pick_music(path);
        else
            pick_picture(path);
        QCOMPARE(rig_.last_message(),
                 "Only pictures, videos and music can be used:<br><br>" + name);
        QVERIFY(!QFile::exists(rig_.vimbrel_file("rsc/" + name)));
        QCOMPARE(rig_.editor->thumb_holder_content(), int(EditorMain::NO_CONTENT));
        QVERIFY(rig_.editor->current_slide().music_file().isEmpty());
        QCOMPARE(rig_.as<QLabel>("music_pg_mc.music_text")->text(), QString("No Music Selected"));
    }

    // Over the limit of its kind: refused by its size, before any byte is read.
    void files_over_their_limit_are_refused() {
        const QString song = media("long.mp3");
        QVERIFY(sparse_file(song, EditorMain::MAX_MUSIC_BYTES + 1));
        pick_music(song);
        QCOMPARE(rig_.last_message(),
                 QString("This file is too large: at most %1 MB can be used.<br><br>long.mp3")
                     .arg(EditorMain::MAX_MUSIC_BYTES >> 20));
        QVERIFY(!QFile::exists(rig_.vimbrel_file("rsc/long.mp3")));
        const QString picture = media("huge.png");
        QVERIFY(sparse_file(picture, EditorMain::MAX_PICTURE_BYTES + 1));
        pick_picture(picture);
        QVERIFY(rig_.last_message().startsWith("This file is too large"));
        QVERIFY(!QFile::exists(rig_.vimbrel_file("rsc/huge.png")));
        QFile::remove(song);
        QFile::remove(picture);
    }

    // 120 MB of music is copied on a worker thread in pieces: the copy is whole, and the editor's
    // peak memory grows by far less than the file.
    void a_large_file_is_copied_in_pieces() {
        const QString song = media("big song.mp3");
        const qint64 size = 120LL << 20;
        QVERIFY(sparse_file(song, size));
        const long long before = peak_memory();
        QVERIFY(before > 0);
        pick_music(song);
        QCOMPARE(rig_.editor->current_slide().music_file(),
                 QString("vimbrel-storage:/vimbrel/rsc/big_song.mp3"));
        QCOMPARE(QFileInfo(rig_.vimbrel_file("rsc/big_song.mp3")).size(), size);
        QCOMPARE(rig_.as<QLabel>("music_pg_mc.music_text")->text(), QString("big song.mp3"));
        const long long grown = peak_memory() - before;
        QVERIFY2(grown < 48LL << 20, qPrintable(QString("%1 MB").arg(grown >> 20)));
        QFile::remove(song);
    }

    // A name of 255 bytes is cut before its extension so that it fits with room to spare; the
    // picture is copied and shown.
    void a_long_name_is_cut_to_fit() {
        const QString name = QString(251, 'n') + ".png";
        QImage picture(80, 48, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(media(name)));
        pick_picture(media(name));
        const QString copy = QString(236, 'n') + ".png";
        QCOMPARE(rig_.editor->current_slide().file(), "vimbrel-storage:/vimbrel/rsc/" + copy);
        QVERIFY(QFile::exists(rig_.vimbrel_file("rsc/" + copy)));
        QCOMPARE(rig_.editor->thumb_holder_content(), int(EditorMain::IMAGE_CONTENT));
        QFile::remove(media(name));
        // Picked again from storage itself: the copy is its own source, and stays.
        const QByteArray bytes = [&] {
            QFile f(rig_.vimbrel_file("rsc/" + copy));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        pick_picture(rig_.vimbrel_file("rsc/" + copy), "all_icons_mc.swap_btn");
        QCOMPARE(rig_.editor->current_slide().file(), "vimbrel-storage:/vimbrel/rsc/" + copy);
        QFile again(rig_.vimbrel_file("rsc/" + copy));
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), bytes);
    }
};

QTEST_MAIN(TestMediaIntake)
#include "test_media_intake.moc"
