// The MP4 export from the MORE menu while the render tool runs, driven through the actions script
// on temporary roots: the progress panel, cancel, closing the editor and a failed render, none of
// which leaves a file. (tests/e2e/test_editor_video_export.cpp checks the video made.)
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QUrl>

#include "document/document.h"
#include "editor/actions.h"
#include "editor_rig.h"

namespace {

// A slide of a picture shown for `seconds` between a 0.5 s fade in and out.
std::vector<vimbrel::Element> picture_slide(const QString& file, double seconds) {
    vimbrel::SlideSettings s;
    s.media_url = QUrl::fromLocalFile(file).toString().toStdString();
    s.media_name = QFileInfo(file).fileName().toStdString();
    s.media_bytes = QFileInfo(file).size();
    s.music_line = std::string(vimbrel::NO_MUSIC);
    s.entry_effect = "fade-in";
    s.entry_speed = 0.5;
    s.exit_effect = "fade-out";
    s.exit_speed = 0.5;
    s.exit_sync = false;
    s.slide_effect = "None";
    s.slide_time = seconds;
    s.crop = false;
    return vimbrel::build_item_children(s);
}

}  // namespace

class TestVideoExport : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorRig> rig_;

    QString documents(const QString& relative = {}) const {
        return rig_->dir.filePath("documents/vimbrel") + (relative.isEmpty() ? "" : "/" + relative);
    }

    // The open slideshow: one generated picture per colour, `seconds` each.
    void open_show(const QList<QColor>& colours, double seconds) {
        vimbrel::Document doc;
        for (qsizetype i = 0; i < colours.size(); ++i) {
            const QString file = rig_->dir.filePath(QString("pic%1.png").arg(i));
            QImage picture(320, 240, QImage::Format_RGB32);
            picture.fill(colours[i]);
            QVERIFY(picture.save(file));
            doc.store_slide(std::size_t(i), picture_slide(file, seconds));
        }
        rig_->editor->savedXML = doc;
        rig_->editor->set_slideshow_name("trip");
    }

    // Runs the script through the actions runner; returns what it printed.
    QStringList run(const QString& script) {
        QString printed, errors;
        QTextStream out(&printed), err(&errors);
        vimbrel::editor::ActionsRunner runner(*rig_->editor, out, err);
        QByteArray bytes = script.toUtf8();
        QBuffer input(&bytes);
        input.open(QIODevice::ReadOnly);
        const int code = runner.run(input);
        out.flush();
        err.flush();
        if (code != 0) qWarning("%s", qPrintable(errors));
        return printed.split('\n', Qt::SkipEmptyParts);
    }

    // What is left in the documents folder's "vimbrel/" besides `kept`.
    QStringList leftovers(const QStringList& kept = {}) const {
        QStringList files =
            QDir(documents()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& k : kept) files.removeAll(k);
        return files;
    }

  private slots:
    void init() {
        rig_ = std::make_unique<EditorRig>();
        rig_->write_profile();
        rig_->start();
    }
    void cleanup() { rig_.reset(); }

    void cancel_stops_the_export_and_leaves_no_file() {
        open_show({Qt::green}, 60);
        run("click more_btn\nclick menu_panel_mc.video_btn\n");
        // The editor stays responsive while the render runs: its progress reaches the panel and
        // its partial file is there.
        auto* percent = rig_->editor->ctl<QLabel>("video_export_mc.percent_txt");
        QTRY_VERIFY_WITH_TIMEOUT(percent->text() != "0.0%", 30000);
        QVERIFY2(percent->text().endsWith('%'), qPrintable(percent->text()));
        QCOMPARE(leftovers().size(), 1);
        const QStringList out =
            run("click video_export_mc.cancel_btn\nwait 0.1\nshow video_export_mc\n");
        QVERIFY2(out.contains("msg NOTIFY Video export cancelled."), qPrintable(out.join('\n')));
        QVERIFY(out.contains("video_export_mc hidden enabled"));
        QCOMPARE(leftovers(), QStringList());
        QVERIFY(!rig_->editor->video_export_running());
    }

    void closing_the_editor_during_an_export_leaves_no_file() {
        open_show({Qt::cyan}, 60);
        run("click more_btn\nclick menu_panel_mc.video_btn\n");
        QTRY_COMPARE_WITH_TIMEOUT(leftovers().size(), 1, 30000);
        rig_->stop();
        QCOMPARE(leftovers(), QStringList());
    }

    void a_failed_render_shows_the_tools_line() {
        open_show({Qt::yellow}, 1);
        // A folder where the video would go: the finished file cannot take its name.
        QVERIFY(QDir().mkpath(documents("trip.mp4")));
        const QStringList out = run("click more_btn\nclick menu_panel_mc.video_btn\nwait 0.1\n");
        const QStringList errors = out.filter("msg ERROR Video cannot be exported.<br><br>");
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains("vimbrel-render: ") && errors[0].contains("is a folder"),
                 qPrintable(errors[0]));
        QCOMPARE(leftovers(), QStringList());
    }
};

QTEST_MAIN(TestVideoExport)
#include "test_video_export.moc"
