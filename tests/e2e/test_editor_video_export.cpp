// The MORE menu's video export in the real editor program, driven by `vimbrel --actions` on
// temporary roots: the entry is there and an empty slideshow is refused with the save's messages,
// leaving no file.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "e2e_support.h"

class TestEditorVideoExport : public QObject {
    Q_OBJECT

  private slots:
    void an_empty_slideshow_is_refused() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QDir().mkpath(dir.filePath("private/vimbrel"));
        QFile profile(dir.filePath("private/vimbrel/vimbrel_user.xml"));
        QVERIFY(profile.open(QIODevice::WriteOnly));
        profile.write("<user><name>Ann</name><email>a@b.c</email></user>");
        profile.close();
        QFile script(dir.filePath("actions.txt"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(
            "click more_btn\nshow menu_panel_mc.video_btn\nclick video_btn\nwait 1\n"
            "show video_export_mc menu_panel_mc\n");
        script.close();
        const e2e::Run r =
            e2e::run_program(QStringLiteral(VIMBREL_EDITOR),
                             {"--storage", dir.filePath("private"), "--documents",
                              dir.filePath("documents"), "--actions", script.fileName()});
        QCOMPARE(r.exit_code, 0);
        const QStringList out = r.out_lines();
        QVERIFY2(out.contains("menu_panel_mc.video_btn visible enabled Export video"),
                 qPrintable(r.out));
        QVERIFY(out.contains("msg ERROR Slideshow is empty!<br><br>Lets create or load one!"));
        QVERIFY(out.contains("msg ERROR File cannot be exported."));
        QVERIFY(out.contains("video_export_mc hidden enabled"));
        QVERIFY(out.contains("menu_panel_mc hidden enabled"));
        QVERIFY(!QFileInfo::exists(dir.filePath("documents/vimbrel")));
    }
};

QTEST_MAIN(TestEditorVideoExport)
#include "test_editor_video_export.moc"
