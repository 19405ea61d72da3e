// The MORE menu's video export in the real editor program, driven by `vimbrel --actions` on
// temporary roots: an opened slideshow becomes "vimbrel/NAME.mp4" in the documents folder, the
// same video the render tool makes of the saved slideshow; an empty slideshow is refused with the
// save's messages and leaves no file.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include "editor_roots.h"

namespace {

// The streams of an MP4 as "codec WxH frames", and its duration.
struct Probe {
    // One entry for each stream, such as "h264 800x480 N" with N the frames counted. An audio
    // stream has no width or height, so toInt() gives 0 for both and its entry reads "aac 0x0 N".
    QStringList streams;
    double duration = 0;
};

// Runs ffprobe and reads its JSON answer. If it does not finish within a minute, or prints no
// JSON, the result has no streams and a duration of 0, which the caller's check for two streams
// turns into a failure.
Probe probe(const QString& file) {
    QProcess p;
    // With -count_frames ffprobe decodes the streams, so nb_read_frames is a real count and not
    // the container's claim. It arrives as a JSON string, as the duration does, hence toString()
    // below.
    p.start("ffprobe",
            {"-v", "error", "-count_frames", "-show_entries",
             "stream=codec_name,width,height,nb_read_frames:format=duration", "-of", "json", file});
    if (!p.waitForFinished(60000)) return {};
    const QJsonObject info = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    Probe result;
    for (const QJsonValue& s : info["streams"].toArray())
        result.streams << QString("%1 %2x%3 %4")
                              .arg(s["codec_name"].toString())
                              .arg(s["width"].toInt())
                              .arg(s["height"].toInt())
                              .arg(s["nb_read_frames"].toString());
    result.duration = info["format"]["duration"].toString().toDouble();
    return result;
}

}  // namespace

class TestEditorVideoExport : public QObject {
    Q_OBJECT

  private slots:
    void an_opened_slideshow_is_exported_as_an_mp4() {
        if (QStandardPaths::findExecutable("ffprobe").isEmpty()) QSKIP("ffprobe is missing");
        e2e::EditorRoots r;
        r.write_slideshow("trip", {r.picture_slide("red.png", 320, 200, Qt::red),
                                   r.picture_slide("blue.png", 200, 320, Qt::blue)});
        r.write_list({"trip.sho"});
        // The two "show" steps catch the export notice first while it is up and then, after the
        // wait, once it has gone.
        const e2e::Run run = r.run({"click all_icons_mc.open_btn", "tile trip.sho",
                                    "click more_btn", "click menu_panel_mc.video_btn",
                                    "show video_export_mc", "wait 0.1", "show video_export_mc"});
        QCOMPARE(run.exit_code, 0);
        const QStringList said = e2e::EditorRoots::said(run);
        const QString mp4 = r.documents_root() + "/vimbrel/trip.mp4";
        QVERIFY2(said.contains("video_export_mc visible enabled"), qPrintable(run.out));
        QVERIFY(said.contains("video_export_mc hidden enabled"));
        QVERIFY2(said.contains("msg QUESTION Video file exported to: <br><br><b>" +
                               QUrl::fromLocalFile(mp4).toString() + "</b>"),
                 qPrintable(run.out));
        // Hidden files are listed too, so a leftover dot file beside the video fails the test as
        // well.
        QCOMPARE(QDir(r.documents_root() + "/vimbrel").entryList(QDir::Files | QDir::Hidden),
                 QStringList{"trip.mp4"});

        // The same video as the render tool makes of the slideshow the export saved.
        const QString direct = r.dir.filePath("direct.mp4");
        // Has to come after the editor's run, which writes the vimbrel.xml rendered here.
        const e2e::Run tool = e2e::render(
            {r.vimbrel_file("vimbrel.xml"), "--output", direct, "--storage", r.private_root()});
        QCOMPARE(tool.exit_code, 0);
        const Probe exported = probe(mp4), rendered = probe(direct);
        // Checked first: a mismatch leaves the test before streams[0] and streams[1] are read, and
        // two failed probes would otherwise compare equal.
        QCOMPARE(exported.streams.size(), 2);
        QVERIFY2(exported.streams[0].startsWith("h264 800x480 "), qPrintable(exported.streams[0]));
        QVERIFY2(exported.streams[1].startsWith("aac "), qPrintable(exported.streams[1]));
        // Compares codecs, sizes and frame counts, not the pictures themselves.
        QCOMPARE(exported.streams, rendered.streams);
        QVERIFY(exported.duration > 1.5);
        QCOMPARE(exported.duration, rendered.duration);
    }

    void an_empty_slideshow_is_refused() {
        e2e::EditorRoots r;
        // Nothing is written to the roots beforehand, so the editor starts with no slideshow open.
        const e2e::Run run = r.run({"click more_btn", "show menu_panel_mc.video_btn",
                                    "click video_btn", "wait 1", "show video_export_mc"});
        QCOMPARE(run.exit_code, 0);
        const QStringList said = e2e::EditorRoots::said(run);
        QVERIFY2(said.contains("menu_panel_mc.video_btn visible enabled Export video"),
                 qPrintable(run.out));
        QVERIFY(said.contains("msg ERROR Slideshow is empty!<br><br>Lets create or load one!"));
        QVERIFY(said.contains("msg ERROR File cannot be exported."));
        QVERIFY(said.contains("video_export_mc hidden enabled"));
        // Not even the folder may exist: the refusal has to come before it is created.
        QVERIFY(!QFileInfo::exists(r.documents_root() + "/vimbrel"));
    }
};

QTEST_MAIN(TestEditorVideoExport)
#include "test_editor_video_export.moc"
