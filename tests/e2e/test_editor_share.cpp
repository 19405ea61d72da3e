// Sharing end to end: `vimbrel --actions` against the real vimbrel-service on 127.0.0.1, each on
// temporary folders. The upload's files on the service byte for byte, the question of a second
// share, failures (service down, a foreign key), refusals before anything is sent, and a cancel
// and a large video driven line by line while the transfer runs.
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QtTest>

#include "editor_roots.h"
#include "service_process.h"

using namespace e2e;

namespace {

// These three belong together: the tests look for stored files under PREFIX + USER_DIR, the folder
// the service files for EMAIL. The "@" of the address is "__" in the folder name, and A/N matches
// its first two letters. Change EMAIL and the other two must change with it.
const QString EMAIL = "ann@example.org";
const QString USER_DIR = "ann__example.org";
const QString PREFIX = "indexed/A/N/";
const QString KEY_A = "key-of-ann-0123456789abcdef";
// The double space in "Upload  Failed", like the one after "Earlier" in QUESTION, is part of the
// text: both constants are searched for with contains(), so one space less and the tests no longer
// find the message.
const QString IO_FAILED =
    "msg ERROR Upload  Failed. Possible Reasons:<br><br>Internet Connection Not Available.<br>The "
    "Server might be Down.";
const QString QUESTION =
    "msg QUESTION Do you wish to upload a new version before sharing?<br><br>NOTE:<br>Earlier  "
    "version might be corrupt if your previous upload was interrupted.";

// Replaces the whole profile in these roots, so it must run before the editor starts. The values
// go into the XML unescaped: a name or key with "&" or "<" would make the profile malformed.
void write_profile(EditorRoots& roots, const QString& key, const QString& name = "Ann") {
    QFile f(roots.vimbrel_file("vimbrel_user.xml"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(
        ("<user><name>" + name + "</name><email>" + EMAIL + "</email><key>" + key + "</key></user>")
            .toUtf8());
}

QByteArray bytes_of(const QString& file) {
    QFile f(file);
    // A file that cannot be opened gives a text naming its path instead of empty bytes. Two
    // missing files at different paths therefore compare as unequal, and a failed QCOMPARE shows
    // which one is absent.
    return f.open(QIODevice::ReadOnly) ? f.readAll()
                                       : QByteArray("<missing " + file.toUtf8() + ">");
}

// A file of `size` bytes of a pattern (not sparse: the upload must really read it).
QString make_blob(const QString& path, qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    // One chunk of 1 MiB is filled once and written again and again, so even 200 MiB needs little
    // memory here. 31 and 253 share no factor, so the byte values repeat after 253 bytes, and a
    // lost or shifted piece shows up in a comparison.
    QByteArray chunk(1 << 20, '\0');
    for (int i = 0; i < chunk.size(); ++i) chunk[i] = char((i * 31 + 7) % 253);
    // The last write is cut to what is left: 200000 bytes are one short write, 64 << 20 bytes are
    // 64 full ones. A size of 0 leaves an empty file.
    for (qint64 left = size; left > 0; left -= chunk.size())
        f.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
    return path;
}

// A slide whose picture is the blob `name` in "vimbrel/rsc/" (the upload does not decode it).
vimbrel::SlideSettings blob_slide(EditorRoots& roots, const QString& name, qint64 size) {
    // The same size goes into the file and into the slide's record. A test that wants the two to
    // differ changes the record afterwards, as the refusal test does. The name's ending alone
    // decides whether the slide is a video.
    make_blob(roots.rsc_file(name), size);
    auto s = quick_slide("vimbrel-storage:/vimbrel/rsc/" + name, name, size);
    s.is_video = name.endsWith(".mp4");
    return s;
}

// Gives the slide a music file of its own: the file is put in "vimbrel/rsc/" and the slide refers
// to it by its storage address. Slides after it can then use continue_music, which names no file
// and so adds nothing to the upload.
void give_music(EditorRoots& roots, vimbrel::SlideSettings& s, const QString& name, qint64 size) {
    make_blob(roots.rsc_file(name), size);
    s.music_line = ("vimbrel-storage:/vimbrel/rsc/" + name).toStdString();
    s.music_name = name.toStdString();
    s.music_bytes = size;
}

void continue_music(vimbrel::SlideSettings& s) {
    s.music_line = std::string(vimbrel::CONT_MUSIC);
    s.music_cont = true;
}

Run run_editor(EditorRoots& roots, const QString& service, const QStringList& actions) {
    // Runs on the same roots share this one script file; opening it for writing empties it first.
    // What the editor saved in the storage stays, so a second run finds the show, the profile and
    // the key of the first.
    const QString script = roots.dir.filePath("actions.txt");
    QFile f(script);
    if (f.open(QIODevice::WriteOnly)) f.write((actions.join('\n') + '\n').toUtf8());
    f.close();
    return run_program(QStringLiteral(VIMBREL_EDITOR),
                       {"--storage", roots.private_root(), "--documents", roots.documents_root(),
                        "--service", service, "--actions", script},
                       120000);
}

// Opens the show from the list and presses share, then settles. For a show the service already
// holds, the run is then waiting at the question, so callers append the click that answers it and,
// where they need it, a `state`.
QStringList share_of(const QString& show) {
    return {"click all_icons_mc.open_btn", "tile " + show + ".sho", "click all_icons_mc.share_btn",
            "settle"};
}

QJsonObject last_state(const Run& r) {
    // Later states overwrite earlier ones. Without any state line the object stays empty and each
    // toBool() on it is false, so a check such as !visible would pass by itself; the tests pair it
    // with share_enabled, which must be true.
    QJsonObject o;
    for (const QString& line : r.out_lines())
        if (line.startsWith('{')) o = QJsonDocument::fromJson(line.toUtf8()).object();
    return o;
}

// The files named by "# upload FILE ..." lines, each once, in the order they started.
QStringList uploaded_files(const QString& out) {
    static const QRegularExpression line("^\\[[0-9.]+\\] # upload (\\S+) \\d+ \\d+$",
                                         QRegularExpression::MultilineOption);
    QStringList files;
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const QString f = it.next().captured(1);
        // A file reports its progress in several lines, and only neighbouring lines with the same
        // name are merged. Reports for a.jpg, a.jpg, s.mp3 give {a.jpg, s.mp3}, while a file that
        // came back after another would be listed a second time and fail the comparison.
        if (files.isEmpty() || files.last() != f) files << f;
    }
    return files;
}

// A GET on 127.0.0.1: the status code (0 without an answer).
int http_status(const QUrl& url) {
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop ends with the reply or after 30 seconds, whichever is first. Without the timer a
    // service that accepts but does not answer would hang the test. In that case the status
    // attribute is not set and toInt() gives 0. With the loop as its context, the timer does
    // nothing once the loop is gone.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

// The editor with its actions fed line by line from standard input, so a test can act while a
// transfer runs. Between two lines the editor handles what arrived (one pass of its events).
class LiveEditor {
  public:
    LiveEditor(EditorRoots& roots, const QString& service) {
        auto env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the editor run on a machine without a display. "--actions -"
        // makes it read its lines from the pipe that send() writes to.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p_.setProcessEnvironment(env);
        p_.start(QStringLiteral(VIMBREL_EDITOR),
                 {"--storage", roots.private_root(), "--documents", roots.documents_root(),
                  "--service", service, "--actions", "-"});
        p_.waitForStarted(30000);
    }
    ~LiveEditor() {
        // Closing the pipe tells the editor that no more lines follow, so it can end by itself
        // even when a failed check left the test before its "quit". An editor still running after
        // 30 seconds is killed, so none outlives its test.
        p_.closeWriteChannel();
        if (!p_.waitForFinished(30000)) {
            p_.kill();
            p_.waitForFinished(5000);
        }
    }
    void send(const QString& line) {
        p_.write((line + '\n').toUtf8());
        // QProcess only buffers the line, and no event loop runs in the test to pass it on.
        // Without this wait it could stay unsent until the next wait on the process.
        p_.waitForBytesWritten(5000);
    }
    // Reads output until a line matches; returns it (empty after `timeout_ms`).
    QString wait_for(const QRegularExpression& re, int timeout_ms = 60000) {
        QElapsedTimer spent;
        spent.start();
        while (spent.elapsed() < timeout_ms) {
            // Lines are taken up to and including the match and kept in out_; those after it stay
            // for the next call. Buffered lines are read before the process state is looked at, so
            // an editor that has ended returns empty at once rather than after the whole timeout,
            // with its last words still collected.
            while (p_.canReadLine()) {
                const QString line = QString::fromUtf8(p_.readLine()).trimmed();
                out_ += line + '\n';
                if (re.match(line).hasMatch()) return line;
            }
            if (p_.state() != QProcess::Running) return {};
            p_.waitForReadyRead(200);
        }
        return {};
    }
    // One `state` answer, after all output before it.
    QJsonObject state() {
        // Also serves as a meeting point: the editor works through its lines in order, so once the
        // answer is here the lines sent before have been taken up. Ask for states through this
        // method only: a "state" given to send() would leave an unread answer, and each later call
        // would return the one before its own.
        send("state");
        const QString line = wait_for(QRegularExpression("^\\{"));
        return QJsonDocument::fromJson(line.toUtf8()).object();
    }
    QString out() const { return out_; }
    qint64 pid() const { return p_.processId(); }

  private:
    QProcess p_;
    QString out_;
};

// Resident memory of the process as Linux reports it, in kB: from "VmRSS:   51200 kB" the part
// after the colon is trimmed and split at the blank, giving 51200. The result is -1 when the
// process has gone or the line is absent.
qint64 rss_kb(qint64 pid) {
    QFile f(QString("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

}  // namespace

class TestEditorShare : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
#ifndef VIMBREL_SERVICE
        // A skip in initTestCase skips every test of the class, which could not run without a
        // service to talk to.
        QSKIP("the web service is not built");
#endif
    }

    void a_three_slide_show_goes_up_whole_and_a_second_share_asks_first() {
        ServiceProcess service;
        QVERIFY(service.running());
        EditorRoots roots;
        write_profile(roots, KEY_A);
        auto one = roots.picture_slide("pic1.jpg", 640, 400);
        auto two = blob_slide(roots, "pic2.png", 200000);
        auto three = blob_slide(roots, "clip.mp4", 500000);
        // Only the first slide has a music file; the other two continue it. The upload must
        // therefore send five files: the document, three media and one song.
        give_music(roots, one, "song.mp3", 120000);
        continue_music(two);
        continue_music(three);
        roots.write_slideshow("trip_to_sea", {one, two, three});
        roots.write_list({"trip_to_sea.sho"});

        Run r = run_editor(roots, service.base(), share_of("trip_to_sea") + QStringList{"state"});
        QCOMPARE(r.exit_code, 0);
        QVERIFY(r.out.contains("msg NOTIFY Processing.... <br><br> Please be patient!"));
        QVERIFY2(!r.out.contains("msg ERROR") && !r.out.contains("msg QUESTION"),
                 qPrintable(r.out));
        // The document, the pictures and video in slide order, then the one music: the later
        // slides only continue it.
        QCOMPARE(uploaded_files(r.out),
                 QStringList({"trip_to_sea.sho", "pic1.jpg", "pic2.png", "clip.mp4", "song.mp3"}));
        for (const QString f : {"pic1.jpg", "pic2.png", "clip.mp4", "song.mp3"})
            QCOMPARE(bytes_of(service.stored(PREFIX, USER_DIR, "trip_to_sea", f)),
                     bytes_of(roots.rsc_file(f)));
        QCOMPARE(bytes_of(service.stored(PREFIX, USER_DIR, "trip_to_sea", "trip_to_sea.sho")),
                 bytes_of(roots.vimbrel_file("trip_to_sea.sho")));
        QJsonObject state = last_state(r);
        QVERIFY(state["share_enabled"].toBool());
        QVERIFY(!state["upload"].toObject()["visible"].toBool());
        QCOMPARE(state["upload"].toObject()["filename"].toString(),
                 QString("UPLOADING trip_to_sea"));
        QCOMPARE(state["active_page"].toInt(), 10);  // the share page stays open for the links
        QVERIFY(!state["msg"].toObject()["visible"].toBool());

        // The viewer link of the share page names a show the service has.
        // (A person reaches the links through SHARE: it asks again, and NO sends nothing.)
        r = run_editor(roots, service.base(),
                       share_of("trip_to_sea") + QStringList{"click msg.orange.alt_btn", "settle",
                                                             "click share_pg_mc.other_btn"});
        static const QRegularExpression open_line("^open (\\S+)$",
                                                  QRegularExpression::MultilineOption);
        const QString viewer = open_line.match(r.out).captured(1);
        // The id joins folder, show, file name and title with the separator "Vq7x3Kb". In the
        // title only the first underscore of trip_to_sea has become a space, written %20; the
        // second stays.
        QCOMPARE(viewer, service.base() + "/vimbrel/users/twitter.php?id=" + USER_DIR +
                             "Vq7x3Kbtrip_to_seaVq7x3Kbtrip_to_sea.shoVq7x3Kbtrip%20to_sea");
        QCOMPARE(http_status(QUrl(viewer)), 200);

        // Now the check finds it: YES uploads again, NO sends nothing and shows no panel, CANCEL
        // ends the share.
        const struct {
            const char* button;
            bool uploads;
        } answers[] = {{"ok_btn", true}, {"alt_btn", false}, {"cancel_btn", false}};
        // Each answer gets a new editor on the same roots and service. The show stays stored
        // whatever the answer was, so the question comes up in every round.
        for (const auto& a : answers) {
            r = run_editor(roots, service.base(),
                           share_of("trip_to_sea") +
                               QStringList{"state", QString("click msg.orange.") + a.button,
                                           "settle", "state"});
            QCOMPARE(r.exit_code, 0);
            QVERIFY2(r.out.contains(QUESTION), qPrintable(r.out));
            QJsonObject asking;
            // The first state is wanted here, taken while the question is open: the share button
            // must be disabled and the panel not yet shown. last_state would give the one after
            // the answer.
            for (const QString& line : r.out_lines())
                if (line.startsWith('{')) {
                    asking = QJsonDocument::fromJson(line.toUtf8()).object();
                    break;
                }
            QVERIFY(!asking["share_enabled"].toBool());
            QVERIFY(!asking["upload"].toObject()["visible"].toBool());
            QCOMPARE(uploaded_files(r.out).size(), a.uploads ? 5 : 0);
            state = last_state(r);
            QVERIFY2(state["share_enabled"].toBool(), a.button);
            QVERIFY(!state["upload"].toObject()["visible"].toBool());
            QVERIFY(!state["msg"].toObject()["visible"].toBool());
            QVERIFY(!r.out.contains("msg ERROR"));
        }
    }

    void a_service_that_is_down_fails_both_checks_then_the_upload() {
        ServiceProcess service;
        QVERIFY(service.running());
        const QString base = service.base();
        // The service is started just to get an address that was valid, then stopped, so that
        // nothing answers there. A check that fails must not count as "found": the question must
        // not appear.
        service.stop();
        EditorRoots roots;
        write_profile(roots, KEY_A);
        roots.write_slideshow("show", {roots.picture_slide("a.jpg")});
        roots.write_list({"show.sho"});
        const Run r = run_editor(roots, base, share_of("show") + QStringList{"state"});
        QCOMPARE(r.exit_code, 0);
        QVERIFY2(r.out.contains(IO_FAILED), qPrintable(r.out));
        QVERIFY(QRegularExpression("\\] IO Error:\\d+\\n").match(r.out).hasMatch());
        QVERIFY(!r.out.contains("msg QUESTION"));
        const QJsonObject state = last_state(r);
        QVERIFY(state["share_enabled"].toBool());
        QVERIFY(!state["upload"].toObject()["visible"].toBool());
    }

    void another_key_for_the_same_folder_is_a_security_failure() {
        ServiceProcess service;
        QVERIFY(service.running());
        EditorRoots first, second;
        write_profile(first, KEY_A);
        // Both profiles carry the same address and so lead to the same folder; only the keys
        // differ. The second user is asked the question because the first user's show is there,
        // and YES then meets the service's 403.
        write_profile(second, "another-key-9876543210fedcba");
        for (EditorRoots* roots : {&first, &second}) {
            roots->write_slideshow("show", {roots->picture_slide("a.jpg")});
            roots->write_list({"show.sho"});
        }
        Run r = run_editor(first, service.base(), share_of("show"));
        QCOMPARE(uploaded_files(r.out), QStringList({"show.sho", "a.jpg"}));
        r = run_editor(
            second, service.base(),
            share_of("show") + QStringList{"click msg.orange.ok_btn", "settle", "state"});
        QVERIFY2(r.out.contains("msg ERROR Upload  Failed.<br> Security Error"), qPrintable(r.out));
        QVERIFY(r.out.contains("] Security Error:403\n"));
        QVERIFY(last_state(r)["share_enabled"].toBool());
        QVERIFY(!last_state(r)["upload"].toObject()["visible"].toBool());
        // The first user's copy is untouched.
        QCOMPARE(bytes_of(service.stored(PREFIX, USER_DIR, "show", "show.sho")),
                 bytes_of(first.vimbrel_file("show.sho")));
    }

    void refusals_before_anything_is_sent_data() {
        QTest::addColumn<qint64>("image");
        QTest::addColumn<qint64>("music");
        QTest::addColumn<QString>("message");
        // The limit itself still passes: a recorded 1073741824 bytes is accepted, 1073741825 is
        // refused. Negative values of the image column are no sizes but choose an address in the
        // test below: -1 the file outside the storage, -2 the profile.
        const qint64 gb = 1024LL * 1024 * 1024;
        QTest::newRow("image over, music over: the image is named")
            << gb + 1 << gb + 1
            << "Upload Failed.<br><br>Image File in Slide 2 is greater than 1 GB.";
        QTest::newRow("image of exactly 1 GB passes, music over")
            << gb << gb + 1 << "Upload Failed.<br><br>Music File in Slide 2 is greater than 1 GB.";
        QTest::newRow("a picture outside the app's storage")
            << qint64(-1) << qint64(0)
            << "Upload Failed.<br><br>Image File in Slide 2 is not in the app's storage: "
               "file:///etc/hostname";
        QTest::newRow("the profile beside the media")
            << qint64(-2) << qint64(0)
            << "Upload Failed.<br><br>Image File in Slide 2 is not in the app's storage: "
               "vimbrel-storage:/vimbrel/vimbrel_user.xml";
    }

    void refusals_before_anything_is_sent() {
        QFETCH(qint64, image);
        QFETCH(qint64, music);
        QFETCH(QString, message);
        ServiceProcess service;
        QVERIFY(service.running());
        EditorRoots roots;
        write_profile(roots, KEY_A);
        // The files on disk have 1000 bytes; only the slide's record claims a gigabyte, so the
        // test needs no such space. The slide goes second in the show, hence "Slide 2" in the
        // messages.
        auto two = blob_slide(roots, "b.jpg", 1000);
        if (image < 0) {
            two.media_url =
                image == -1 ? "file:///etc/hostname" : "vimbrel-storage:/vimbrel/vimbrel_user.xml";
        } else {
            two.media_bytes = image;  // the recorded size is what counts
            give_music(roots, two, "s.mp3", 1000);
            two.music_bytes = music;
        }
        roots.write_slideshow("show", {roots.picture_slide("a.jpg"), two});
        roots.write_list({"show.sho"});
        const Run r = run_editor(roots, service.base(), share_of("show") + QStringList{"state"});
        QVERIFY2(r.out.contains("msg ERROR " + message), qPrintable(r.out));
        QVERIFY(uploaded_files(r.out).isEmpty());
        QVERIFY(!QDir(service.data_dir() + "/users/" + PREFIX + USER_DIR).exists());
        QVERIFY(last_state(r)["share_enabled"].toBool());
        QVERIFY(!last_state(r)["upload"].toObject()["visible"].toBool());
    }

    void a_slideshow_of_no_slides_is_refused() {
        ServiceProcess service;
        QVERIFY(service.running());
        EditorRoots roots;
        write_profile(roots, KEY_A);
        const Run r = run_editor(roots, service.base(),
                                 {"type filename_mc.filename_txt empty",
                                  "click all_icons_mc.share_btn", "settle", "state"});
        QVERIFY2(r.out.contains("msg ERROR Slideshow is empty!<br><br>Lets create or load one!"),
                 qPrintable(r.out));
        QVERIFY(uploaded_files(r.out).isEmpty());
        QVERIFY(last_state(r)["share_enabled"].toBool());
    }

    void cancel_during_the_second_picture_sends_nothing_more() {
        ServiceProcess service;
        QVERIFY(service.running());
        EditorRoots roots;
        write_profile(roots, KEY_A);
        auto one = roots.picture_slide("p1.jpg");
        give_music(roots, one, "m.mp3", 1000);
        roots.write_slideshow("show", {one, blob_slide(roots, "p2.jpg", 64 << 20),
                                       blob_slide(roots, "p3.jpg", 64 << 20)});
        roots.write_list({"show.sho"});
        LiveEditor editor(roots, service.base());
        for (const QString line :
             {"click all_icons_mc.open_btn", "tile show.sho", "click all_icons_mc.share_btn"})
            editor.send(line);
        // One line at a time until the second picture is under way, then the panel's close.
        QString report;
        static const QRegularExpression p2("# upload p2\\.jpg (\\d+) (\\d+)$",
                                           QRegularExpression::MultilineOption);
        // Each state() makes the editor take one line and handle what has arrived, so the transfer
        // moves on between the questions and the loop can stop soon after the first report of
        // p2.jpg.
        for (int i = 0; i < 2000 && report.isEmpty(); ++i) {
            editor.state();
            const auto m = p2.match(editor.out());
            if (m.hasMatch()) report = m.captured(0);
        }
        QVERIFY2(!report.isEmpty(), qPrintable(editor.out()));
        // Normally the click comes mid-file; should the picture have been complete by then, the
        // next file's first report ends the upload instead.
        bool mid_file = false;
        // The last report read decides: 1048576 of 67108864 means the click comes mid-file,
        // 67108864 of 67108864 that the picture was complete. In the first case p2.jpg must not be
        // stored, in the second it must be; p3.jpg and the music are absent in both.
        for (auto it = p2.globalMatch(editor.out()); it.hasNext();) {
            const auto m = it.next();
            mid_file = m.captured(1).toLongLong() < m.captured(2).toLongLong();
        }
        editor.send("click uploader_mc.close_btn");
        editor.send("settle");
        const QJsonObject state = editor.state();
        editor.send("quit");
        QVERIFY(state["share_enabled"].toBool());
        QVERIFY(!state["upload"].toObject()["visible"].toBool());
        QCOMPARE(state["active_page"].toInt(), -1);  // the share page closed with the cancel
        QVERIFY2(!editor.out().contains("msg ERROR"), qPrintable(editor.out()));
        const QStringList files = uploaded_files(editor.out());
        QVERIFY2(!files.contains("m.mp3"), qPrintable(editor.out()));
        if (mid_file) QVERIFY2(!files.contains("p3.jpg"), qPrintable(editor.out()));
        QVERIFY(QFile::exists(service.stored(PREFIX, USER_DIR, "show", "p1.jpg")));
        QCOMPARE(QFile::exists(service.stored(PREFIX, USER_DIR, "show", "p2.jpg")), !mid_file);
        for (const QString f : {"p3.jpg", "m.mp3"})
            QVERIFY2(!QFile::exists(service.stored(PREFIX, USER_DIR, "show", f)), qPrintable(f));
    }

    void a_large_video_is_streamed_and_the_editor_answers_meanwhile() {
        ServiceProcess service;
        QVERIFY(service.running());
        EditorRoots roots;
        write_profile(roots, KEY_A);
        const qint64 size = 200LL << 20;
        roots.write_slideshow("big",
                              {roots.picture_slide("a.jpg"), blob_slide(roots, "film.mp4", size)});
        roots.write_list({"big.sho"});
        LiveEditor editor(roots, service.base());
        editor.send("click all_icons_mc.open_btn");
        editor.send("tile big.sho");
        // Waits until the show has been opened, so that its memory is part of the starting value
        // and not counted as the upload's.
        editor.state();
        const qint64 before = rss_kb(editor.pid());
        editor.send("click all_icons_mc.share_btn");
        qint64 peak = before;
        int answers_during = 0;
        // Until the upload has ended, at most two minutes: a count of questions would end sooner
        // on a fast answer than a slow machine's upload of 200 MB.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 120000) {
            const QJsonObject state = editor.state();
            peak = std::max(peak, rss_kb(editor.pid()));
            if (state["upload"].toObject()["visible"].toBool())
                ++answers_during;
            else if (state["share_enabled"].toBool() && editor.out().contains("# upload film.mp4"))
                break;
        }
        editor.send("settle");
        editor.send("quit");
        QVERIFY2(answers_during > 10, qPrintable(QString::number(answers_during)));
        qInfo("editor memory: %lld kB before the share, %lld kB at most during it", before, peak);
#ifndef VIMBREL_SANITIZED  // the sanitizers' shadow memory is no user's peak
        // 30 MiB of growth is allowed for a film of 200 MiB, so an editor that read the whole file
        // into memory would fail here.
        QVERIFY2(peak - before <= 30 * 1024, qPrintable(QString::number(peak - before)));
#endif
        QFileInfo stored(service.stored(PREFIX, USER_DIR, "big", "film.mp4"));
        QCOMPARE(stored.size(), size);
    }

    void an_old_profile_gets_its_key_at_the_first_upload_and_keeps_it() {
        ServiceProcess service;
        QVERIFY(service.running());
        EditorRoots roots;  // its profile has a name and an address only
        roots.write_slideshow("show", {roots.picture_slide("a.jpg")});
        roots.write_list({"show.sho"});
        const QByteArray old = bytes_of(roots.vimbrel_file("vimbrel_user.xml"));
        // A start alone leaves the profile as it is.
        Run r = run_editor(roots, service.base(), {"state"});
        QVERIFY(last_state(r)["registered"].toBool());
        QCOMPARE(bytes_of(roots.vimbrel_file("vimbrel_user.xml")), old);
        r = run_editor(roots, service.base(), share_of("show"));
        QCOMPARE(uploaded_files(r.out), QStringList({"show.sho", "a.jpg"}));
        const QString first = QString::fromUtf8(bytes_of(roots.vimbrel_file("vimbrel_user.xml")));
        // The key must be 64 lower-case hexadecimal digits added after the name and address, which
        // stay as EditorRoots wrote them.
        static const QRegularExpression form(
            "^<user><name>Ann</name><email>a@b\\.c</email><key>[0-9a-f]{64}</key></user>$");
        QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
        // The next share keeps the key: the service takes it for the same folder.
        r = run_editor(roots, service.base(),
                       share_of("show") + QStringList{"click msg.orange.ok_btn", "settle"});
        QCOMPARE(uploaded_files(r.out), QStringList({"show.sho", "a.jpg"}));
        QVERIFY2(!r.out.contains("msg ERROR"), qPrintable(r.out));
        QCOMPARE(QString::fromUtf8(bytes_of(roots.vimbrel_file("vimbrel_user.xml"))), first);
    }
};

// The event loop, timer and network access in http_status need the application object that this
// macro creates.
QTEST_MAIN(TestEditorShare)
#include "test_editor_share.moc"
