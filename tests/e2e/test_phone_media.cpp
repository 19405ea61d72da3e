// A phone's folder as people have it (HEIC photos, clips named in upper case, music and other
// files among them) taken in by a drop on the editor and by `vimbrel-render --from`: the same
// slides, the music on the first and "Continue" on the others, written alike by both.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "e2e_support.h"
#include "editor_roots.h"
#include "heic_fixture.h"

class TestPhoneMedia : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString phone(const QString& name = {}) const { return dir_.filePath("phone/" + name); }
    QString tone_;

    // The `music` element of each slide of a document's text.
    static QStringList music_elements(const QString& doc) {
        static const QRegularExpression music("<music [^>]*>[^<]*</music>");
        QStringList found;
        for (auto it = music.globalMatch(doc); it.hasNext();) found << it.next().captured(0);
        return found;
    }

  private slots:
    void initTestCase() {
        if (!e2e::have_ffmpeg()) QSKIP("no ffmpeg");
        QVERIFY(dir_.isValid());
        QVERIFY(!e2e::make_heic(phone("IMG_5000.HEIC"), 640, 480, Qt::darkRed).isEmpty());
        QVERIFY(!e2e::make_picture(phone("IMG_5001.JPG"), 640, 480, Qt::darkGreen).isEmpty());
        QVERIFY(!e2e::make_clip(phone("PXL_5002.MP4"), 1.0).isEmpty());
        QFile notes(phone("notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not a picture");
        notes.close();
        tone_ = e2e::make_tone(dir_.filePath("song.mp3"), 3.0);
        QVERIFY(!tone_.isEmpty());
        QVERIFY(QFile::copy(tone_, phone("ringtone.mp3")));
    }

    void from_takes_heic_and_names_what_it_passes_over() {
        const QString saved = dir_.filePath("made.sho");
        const auto r = e2e::render({"--from", phone(), "--music", tone_, "--save-show", saved,
                                    "--output", dir_.filePath("made.mp4")});
        QVERIFY2(r.finished && r.exit_code == 0, qPrintable(r.err));
        const auto doc = vimbrel::Document::load_file(saved.toStdString());
        QStringList names;
        for (std::size_t i = 0; i < doc.slide_count(); ++i)
            names << QString::fromStdString(doc.slide(i).child_attr("path", "name"));
        QCOMPARE(names, QStringList({"IMG_5000.HEIC", "IMG_5001.JPG", "PXL_5002.MP4"}));
        QVERIFY2(r.err.contains("vimbrel-render: --from: passed over notes.txt:"),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains("vimbrel-render: --from: passed over ringtone.mp3:"),
                 qPrintable(r.err));
        // Every slide was drawn, the HEIC one too: nothing failed to load.
        QVERIFY2(!r.err.contains("vimbrel-render: slide "), qPrintable(r.err));
    }

    // The editor's batch drop and --from give the same slides and the same music elements.
    void a_drop_stores_the_music_once_and_continue_as_from_does() {
        e2e::EditorRoots roots;
        QStringList files;
        for (const QString& f : QDir(phone()).entryList(QDir::Files, QDir::Name)) files << phone(f);
        files.removeAll(phone("ringtone.mp3"));
        files << tone_;
        QString drop = "drop";
        for (const QString& f : files) drop += " \"" + f + "\"";
        const auto run = roots.run({drop, "state"});
        QCOMPARE(run.exit_code, 0);
        const QStringList said = e2e::EditorRoots::said(run);
        QVERIFY(said.contains(
            "msg ERROR Only pictures, videos and music can be used:<br><br>notes.txt"));
        const QString doc = QJsonDocument::fromJson(said.last().toUtf8())["document"].toString();
        for (const char* name : {"IMG_5000.HEIC", "IMG_5001.JPG", "PXL_5002.MP4"})
            QVERIFY2(doc.contains(QString("rsc/%1</path>").arg(name)), qPrintable(doc));
        const QStringList editor = music_elements(doc);
        QCOMPARE(editor.size(), 3);
        QVERIFY2(editor[0].contains("name=\"song.mp3\""), qPrintable(editor[0]));
        QVERIFY2(editor[1].endsWith(">Continue</music>") && editor[2] == editor[1],
                 qPrintable(editor.join('\n')));

        const QString saved = dir_.filePath("made.sho");
        QVERIFY(
            e2e::render({"--from", phone(), "--music", tone_, "--save-show", saved}).exit_code ==
            0);
        QFile made(saved);
        QVERIFY(made.open(QIODevice::ReadOnly));
        const QStringList from = music_elements(QString::fromUtf8(made.readAll()));
        QCOMPARE(from.size(), 3);
        // Alike but for the fade out, which --from asks for so the song fades at the show's end.
        static const QRegularExpression fadeout(" fadeout=\"\\w+\"");
        for (int i : {1, 2})
            QCOMPARE(QString(from[i]).remove(fadeout), QString(editor[i]).remove(fadeout));
    }
};

QTEST_GUILESS_MAIN(TestPhoneMedia)
#include "test_phone_media.moc"
