// The editor as a person meets it: a real window on a private X display, driven only by real
// mouse clicks and key presses (xdotool), with no actions script and no test hook in the path.
// Stage places below are the window's pixels while it is 800x480.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "e2e_support.h"
#include "x_session.h"

namespace {

// Centres of the controls a person clicks, on the 800x480 stage.
constexpr QPoint REG_NAME(400, 182), REG_EMAIL(400, 241), REG_BTN(400, 324);
constexpr QPoint BROWSE(242, 426), OK(440, 426), SAVE(764, 165), MUSIC_ICON(24, 270);
constexpr QPoint PICTURE(255, 104), VIDEO(255, 173), BROWSE_MUSIC(157, 141), PAGE_DONE(390, 433);

}  // namespace

class TestEditorWindow : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<e2e::XSession> x_;

    QString home(const QString& path = {}) const { return dir_.filePath("home/" + path); }
    QString vimbrel_file(const QString& name) const { return dir_.filePath("p/vimbrel/" + name); }

    // The editor on fresh storage in a window of its own; returns the window.
    QString start_editor() {
        QDir(dir_.filePath("p")).removeRecursively();
        QDir(dir_.filePath("d")).removeRecursively();
        auto env = x_->environment();
        env.insert("HOME", home());
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                              "XDG_PICTURES_DIR", "XDG_VIDEOS_DIR", "XDG_MUSIC_DIR"})
            env.remove(v);
        x_->start(QStringLiteral(VIMBREL_EDITOR),
                  {"--storage", dir_.filePath("p"), "--documents", dir_.filePath("d")}, env);
        const QString window = x_->wait_window("^Vimbrel$");
        return !window.isEmpty() && x_->focus(window) ? window : QString();
    }
    void click(const QString& window, QPoint at) const { x_->click(window, at.x(), at.y()); }
    // Types a path into the chooser that opens with `title` and presses Enter.
    bool choose(const QString& title, const QString& path) const {
        const QString chooser = x_->wait_window(title);
        if (chooser.isEmpty()) return false;
        x_->pause(300);
        x_->type(path);
        // The first Enter may only close the name completer's list, as it does for a person.
        for (int tries = 0; tries < 3; ++tries) {
            x_->key("Return");
            if (x_->window_gone(chooser, 3000)) return true;
        }
        x_->screenshot(chooser).save(dir_.filePath("chooser-left-open.png"));
        return false;
    }
    static QString read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

  private slots:
    void initTestCase() {
        if (!e2e::XSession::tools_present()) QSKIP("Xvfb, xdotool or ImageMagick is missing");
        if (!e2e::have_ffmpeg()) QSKIP("no ffmpeg");
        QVERIFY(dir_.isValid());
        for (const char* folder : {"Pictures", "Videos", "Music"}) QDir().mkpath(home(folder));
        QVERIFY(
            !e2e::make_picture(home("Pictures/IMG_2041.JPG"), 1200, 900, Qt::darkGreen).isEmpty());
        QVERIFY(!e2e::make_clip(home("Videos/PXL_0001.MP4"), 1.0).isEmpty());
        QVERIFY(!e2e::make_tone(home("Music/song.mp3"), 2.0).isEmpty());
        x_ = std::make_unique<e2e::XSession>();
        QVERIFY(x_->ok());
    }
    void cleanupTestCase() { x_.reset(); }

    // Register, then a picture with music on the first slide and a phone's video on the second,
    // each typed into the real chooser; SAVE writes both, and the media are copied in.
    void a_person_adds_a_photo_music_and_a_video() {
        const QString w = start_editor();
        QVERIFY(!w.isEmpty());
        x_->pause(500);
        click(w, REG_NAME);
        x_->type("Ann");
        click(w, REG_EMAIL);
        x_->type("ann@example.org");
        click(w, REG_BTN);
        QVERIFY(x_->wait_for([&] { return QFile::exists(vimbrel_file("vimbrel_user.xml")); }));

        click(w, BROWSE);
        x_->pause(800);  // the media page slides in
        click(w, PICTURE);
        QVERIFY(choose("^Choose a picture$", home("Pictures/IMG_2041.JPG")));
        QVERIFY(x_->wait_for([&] { return QFile::exists(vimbrel_file("rsc/IMG_2041.JPG")); }));
        // Enter again presses nothing on the closed media page: no second chooser.
        x_->key("Return");
        QVERIFY(x_->wait_window("^Choose", 1500).isEmpty());
        x_->pause(800);
        click(w, MUSIC_ICON);
        x_->pause(800);
        click(w, BROWSE_MUSIC);
        QVERIFY(choose("^Choose music$", home("Music/song.mp3")));
        QVERIFY(x_->wait_for([&] { return QFile::exists(vimbrel_file("rsc/song.mp3")); }));
        click(w, PAGE_DONE);  // the music page covers OK
        x_->pause(300);
        click(w, OK);
        x_->pause(2500);  // "Nice!" closes by itself; the media page opens under it

        click(w, BROWSE);
        x_->pause(800);
        click(w, VIDEO);
        QVERIFY(choose("^Choose a video$", home("Videos/PXL_0001.MP4")));
        QVERIFY(x_->wait_for([&] { return QFile::exists(vimbrel_file("rsc/PXL_0001.MP4")); }));
        x_->pause(1000);
        click(w, OK);
        x_->pause(800);
        click(w, SAVE);
        QVERIFY(x_->wait_for([&] { return QFile::exists(vimbrel_file("slideshow_1.sho")); }));
        x_->pause(500);
        const QString doc = read(vimbrel_file("slideshow_1.sho"));
        QVERIFY2(doc.contains("rsc/IMG_2041.JPG</path>"), qPrintable(doc));
        QVERIFY2(doc.contains("name=\"song.mp3\""), qPrintable(doc));
        QVERIFY2(doc.contains("rsc/PXL_0001.MP4</path>"), qPrintable(doc));
        QCOMPARE(doc.count(">Yes</reserved1>"), 1);  // the clip is a video slide
    }

    // `--real-choosers`: the actions script opens the real chooser, and real input answers it.
    void the_actions_script_with_real_choosers() {
        QDir(dir_.filePath("p")).removeRecursively();
        QDir().mkpath(vimbrel_file(""));
        QFile profile(vimbrel_file("vimbrel_user.xml"));
        QVERIFY(profile.open(QIODevice::WriteOnly));
        profile.write("<user><name>Ann</name><email>ann@example.org</email></user>");
        profile.close();
        QFile script(dir_.filePath("actions.txt"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("click all_icons_mc.browse_btn\nclick media_pg_mc.browse_image_btn\nstate\n");
        script.close();
        auto env = x_->environment();
        env.insert("HOME", home());
        QProcess* editor =
            x_->start(QStringLiteral(VIMBREL_EDITOR),
                      {"--storage", dir_.filePath("p"), "--documents", dir_.filePath("d"),
                       "--actions", script.fileName(), "--real-choosers"},
                      env);
        QVERIFY(choose("^Choose a picture$", home("Pictures/IMG_2041.JPG")));
        QVERIFY(editor->waitForFinished(30000));
        QCOMPARE(editor->exitCode(), 0);
        const QString out = QString::fromUtf8(editor->readAll());
        QVERIFY2(out.contains("\"thumb_holder_content\":1"), qPrintable(out));
        QVERIFY(QFile::exists(vimbrel_file("rsc/IMG_2041.JPG")));
    }

    // Made larger, the window draws the stage across it with its proportions kept: the right
    // column of icons moves to the window's right part.
    void the_window_scales() {
        const QString w = start_editor();
        QVERIFY(!w.isEmpty());
        x_->xdotool({"windowsize", w, "1200", "720"});
        QVERIFY(x_->wait_for([&] { return x_->window_size(w) == QSize(1200, 720); }));
        x_->pause(800);
        const QImage shot = x_->screenshot(w);
        QCOMPARE(shot.size(), QSize(1200, 720));
        // The EXPORT icon stands at stage x 764 (window x 1146), where 800 pixels end long before.
        int lit = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 1000; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) > 100) ++lit;
        QVERIFY2(lit > 500, qPrintable(QString::number(lit)));
    }
};

QTEST_GUILESS_MAIN(TestEditorWindow)
#include "test_editor_window.moc"
