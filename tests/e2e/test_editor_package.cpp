// The exported package as a friend gets it: show.mp4 rendered into it by the MP4 export's
// renderer (probed with ffprobe), MyVimbrel.html playing that video in headless Chromium with
// the show's name, and a cancelled render leaving the package without the video and saying so.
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

using namespace e2e;

namespace {

// A probe that cannot start or takes longer than a minute gives an empty object. The caller then
// sees no streams, and its count of 2 fails without a special case.
QJsonObject probe(const QString& file) {
    QProcess p;
    p.start("ffprobe",
            {"-v", "error", "-show_entries",
             "stream=codec_type,codec_name,width,height:format=duration", "-of", "json", file});
    if (!p.waitForFinished(60000)) return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// An unreadable file gives an empty string, which would satisfy a check that some text is absent.
// Both tests therefore also look for text that has to be there.
QString read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

// Both tests build the same slideshow with trip() in roots of their own, export it through the
// editor and examine the folder that results. One lets the render finish and the other cancels it.
class TestEditorPackage : public QObject {
    Q_OBJECT

    // A listed slideshow "trip" of two pictures with music; the actions that open it.
    static QStringList trip(EditorRoots& r) {
        vimbrel::SlideSettings first = r.picture_slide("p1.png", 400, 240, Qt::darkGreen);
        first.music_line = "vimbrel-storage:/vimbrel/rsc/m.mp3";
        first.music_name = "m.mp3";
        // Short slide times keep the render quick. The two add up to 2, and the finished video has
        // to last longer than that.
        first.slide_time = 1;
        vimbrel::SlideSettings second = r.picture_slide("p2.png", 400, 240, Qt::darkMagenta);
        second.slide_time = 1;
        make_tone(r.rsc_file("m.mp3"), 3);
        r.write_slideshow("trip", {first, second});
        r.write_list({"trip.sho"});
        return {"click all_icons_mc.open_btn", "tile trip.sho"};
    }

  private slots:
    // Qt Test runs this before the tests, and a skip here skips all of them, so neither has to
    // check for the two programs again.
    void initTestCase() {
        if (!have_ffmpeg() || QStandardPaths::findExecutable("ffprobe").isEmpty())
            QSKIP("ffmpeg and ffprobe are needed");
    }

    void the_package_holds_the_show_as_a_video_its_page_plays() {
        EditorRoots r;
        const QString package = r.documents_root() + "/vimbrel/trip/";
        // The "show" comes straight after the export click and before "wait 0", so it catches the
        // render panel while the video is still being made.
        const Run run = r.run(trip(r) + QStringList{"click all_icons_mc.export_btn",
                                                    "show video_export_mc", "wait 0"});
        QVERIFY2(run.exit_code == 0, qPrintable(run.err));
        const QStringList said = EditorRoots::said(run);
        QVERIFY2(said.contains("video_export_mc visible enabled"), qPrintable(said.join('\n')));
        QCOMPARE(said.last(), "msg QUESTION Desktop player file exported to: <br><br><b>" +
                                  QUrl::fromLocalFile(package).toString() + "</b>");

        const QJsonObject info = probe(package + "show.mp4");
        const QJsonArray streams = info["streams"].toArray();
        QCOMPARE(streams.size(), 2);
        QCOMPARE(streams[0]["codec_name"].toString(), QString("h264"));
        QCOMPARE(streams[0]["width"].toInt(), 800);
        QCOMPARE(streams[0]["height"].toInt(), 480);
        QCOMPARE(streams[1]["codec_name"].toString(), QString("aac"));
        QVERIFY(info["format"]["duration"].toString().toDouble() > 2);

        const QString html = read(package + "MyVimbrel.html");
        QVERIFY(!html.contains("MyVimbrel.exe") && !html.contains("http"));
        QVERIFY(html.contains("<code>show.mp4</code>: the slideshow as a video"));
        QVERIFY(html.contains("<title>trip - Vimbrel slideshow</title>"));

        const QString chromium = QStandardPaths::findExecutable("chromium");
        // The skip comes only after the video and the page text have been checked, so a machine
        // without Chromium still tests those.
        if (chromium.isEmpty()) QSKIP("chromium is missing: the page was not played");
        QProcess browser;
        browser.start("python3", {VIMBREL_SOURCE_DIR "/tests/e2e/page_plays.py", chromium,
                                  package + "MyVimbrel.html"});
        QVERIFY(browser.waitForFinished(120000));
        const QByteArray answer = browser.readAllStandardOutput();
        QVERIFY2(browser.exitCode() == 0, browser.readAllStandardError().constData());
        const QJsonObject played = QJsonDocument::fromJson(answer).object();
        QVERIFY2(played["playing"].toBool(), answer.constData());
        QCOMPARE(played["title"].toString(), QString("trip - Vimbrel slideshow"));
        // The browser reports the full address of the video, so only its end can be compared, the
        // folder being different in each run.
        QVERIFY(played["src"].toString().endsWith("/trip/show.mp4"));
        QCOMPARE(played["videoWidth"].toInt(), 800);
    }

    // Cancelled, the render leaves no video (not even an earlier export's) and the message and
    // the page say so.
    void a_cancelled_render_leaves_no_video_and_says_so() {
        EditorRoots r;
        const QString package = r.documents_root() + "/vimbrel/trip/";
        const QStringList open = trip(r);
        // This first export runs to its end and leaves a show.mp4. Without it, the later check
        // that the file is gone would not show that a cancelled render also removes an earlier
        // video.
        QCOMPARE(r.run(open + QStringList{"click all_icons_mc.export_btn", "wait 0"}).exit_code, 0);
        QVERIFY(QFile::exists(package + "show.mp4"));
        // Cancel is clicked before "wait 0", while the render is still under way; after the wait
        // there would be nothing left to cancel.
        const Run run = r.run(open + QStringList{"click all_icons_mc.export_btn",
                                                 "click video_export_mc.cancel_btn", "wait 0"});
        QCOMPARE(run.exit_code, 0);
        QVERIFY2(EditorRoots::said(run).last().endsWith(
                     "<br><br>Without the video show.mp4: its render was cancelled."),
                 qPrintable(EditorRoots::said(run).join('\n')));
        QVERIFY(!QFile::exists(package + "show.mp4"));
        // Hidden files are included in the search, so an unfinished ".part" file is found even if
        // its name starts with a dot.
        QVERIFY(QDir(package).entryList(QDir::Hidden | QDir::Files).filter(".part").isEmpty());
        const QString html = read(package + "MyVimbrel.html");
        QVERIFY2(!html.contains("<video") && !html.contains("show.mp4</code>") &&
                     html.contains("This folder has no video of the show (its render was "
                                   "cancelled)"),
                 qPrintable(html));
        // Cancelling affects the video only; the slideshow and the rest of the export stay in the
        // folder.
        QVERIFY(QFile::exists(package + "rsc/vimbrel.sho"));
    }
};

QTEST_GUILESS_MAIN(TestEditorPackage)
#include "test_editor_package.moc"
