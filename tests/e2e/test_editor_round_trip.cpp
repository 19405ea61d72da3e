// Slideshows opened, every slide visited and saved again: the file is what the editor before the
// current slide became a part of its own saved. composed_before_split.sho was saved by that
// editor (a picture with its music, fades and a coloured caption with reserved characters, a
// video with continued music and a pattern, a picture without music and with every list moved)
// and comes back byte for byte. The installed sample show comes back as that editor saved it
// again: its pictures after the video carry the video's length, as every image slide does.
#include <QDir>
#include <QFile>
#include <QtTest>

#include "editor_roots.h"

using namespace e2e;

namespace {

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class EditorRoundTrip : public QObject {
    Q_OBJECT
  private slots:
    void a_saved_show_is_saved_again_unchanged_data() {
        QTest::addColumn<QString>("show");
        QTest::addColumn<QString>("saved");
        const QString fixtures = QStringLiteral(VIMBREL_SOURCE_DIR "/tests/e2e/fixtures/");
        QTest::newRow("composed before the split")
            << fixtures + "composed_before_split.sho" << fixtures + "composed_before_split.sho";
        QTest::newRow("the sample show")
            << QStringLiteral(VIMBREL_SOURCE_DIR "/helpers/sample_sho/sample_slideshow.sho")
            << fixtures + "sample_saved_again_before_split.sho";
    }

    void a_saved_show_is_saved_again_unchanged() {
        QFETCH(QString, show);
        QFETCH(QString, saved);
        const QByteArray before = read_all(show);
        QVERIFY(!before.isEmpty());
        EditorRoots r;
        // The shows' media are the sample's, under the same names.
        const QDir media(VIMBREL_SOURCE_DIR "/helpers/sample_rsc");
        QDir().mkpath(r.rsc_file(""));
        for (const QString& name : media.entryList(QDir::Files))
            QVERIFY(QFile::copy(media.filePath(name), r.rsc_file(name)));
        QFile out(r.vimbrel_file("show.sho"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(before);
        out.close();
        r.write_list({"show.sho"}, 2);

        const int slides = int(before.count("<item "));
        QVERIFY(slides > 1);
        QStringList actions{"click all_icons_mc.open_btn", "tile show.sho", "wait 1"};
        // Each slide shown in turn: a video's length arrives with its metadata.
        for (int n = 1; n < slides; ++n) actions += {"click all_icons_mc.next_btn", "wait 1"};
        actions += {"click all_icons_mc.save_btn", "wait 1"};
        const Run run = r.run(actions);
        QVERIFY2(run.finished && run.exit_code == 0, qPrintable(run.err));
        QVERIFY2(EditorRoots::said(run).contains("msg SUCCESS File Saved!"),
                 qPrintable(EditorRoots::said(run).join('\n')));
        QCOMPARE(QString::fromUtf8(read_all(r.vimbrel_file("show.sho"))),
                 QString::fromUtf8(read_all(saved)));
    }
};

QTEST_GUILESS_MAIN(EditorRoundTrip)
#include "test_editor_round_trip.moc"
