// The editor's web view and its hand-offs to the desktop's browser as a person meets them: the
// real editor in a window on a private X display, against the real vimbrel-service on 127.0.0.1,
// driven only by real clicks (xdotool), with no actions script and no test hook in the path. The
// browser is a stand-in `xdg-open` first on the editor's PATH that writes down each address it
// is handed. No screenshots are taken: grabbing the screen while the web engine draws on Xvfb
// has hung before, so the tests wait on what the editor writes and on what it hands over.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "common/service_contract.h"
#include "e2e_support.h"
#include "editor_roots.h"
#include "service_process.h"
#include "x_session.h"

namespace {

const char* const PROFILE = "<user><name>Ann &amp; Bo Lee</name><email>ann@x.org</email></user>";
const QString USER_DIR = "ann__x.org", PREFIX = "indexed/A/N/";
// A point of the advert page's first link, "follow", in the strip's own pixels: its first line
// of text, at the page's top-left (pixels 20 to 43 down).
constexpr QPoint ADVERT_LINK(40, 28);
// The controls clicked, whose places the editor's own layout gives (see initTestCase).
const char* const CONTROLS[] = {
    "all_icons_mc.open_btn",   "all_icons_mc.preview_btn", "all_icons_mc.share_btn",
    "all_icons_mc.house_ad",   "tile_panel_mc.tile",       "share_pg_mc.facebook_btn",
    "share_pg_mc.twitter_btn", "share_pg_mc.email_btn",    "share_pg_mc.other_btn",
    "share_pg_mc.embed_btn",   "all_icons_mc.more_btn",    "menu_panel_mc.website_btn"};

QString read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

class TestEditorWebWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<e2e::XSession> x_;
    std::unique_ptr<e2e::ServiceProcess> service_;
    QTemporaryDir dir_;           // the stand-in browser and what it was handed
    QMap<QString, QRect> rects_;  // stage rectangles of CONTROLS
    std::unique_ptr<e2e::EditorRoots> roots_;
    QProcess* editor_ = nullptr;
    QString first_window_;  // the editor's window as it opened

    QString handed_file() const { return dir_.filePath("handed.txt"); }
    // Each address the stand-in was handed, one call a line, each argument in brackets.
    QStringList handed() const {
        QString text = read(handed_file());
        text.truncate(text.lastIndexOf('\n') + 1);  // complete lines only
        return text.split('\n', Qt::SkipEmptyParts);
    }
    QString editor_output() const {
        return editor_ ? QString::fromUtf8(editor_->readAll()).right(3000) : QString();
    }

    // A library of one slideshow, NAME, of `slides` pictures shown `seconds` each.
    void write_library(const QString& name, int slides, int seconds) {
        std::vector<vimbrel::SlideSettings> show;
        for (int i = 0; i < slides; ++i) {
            auto slide = roots_->picture_slide(QString("trip%1.png").arg(i), 640, 400);
            slide.slide_time = seconds;
            show.push_back(slide);
        }
        roots_->write_slideshow(name, show);
        roots_->write_list({name + ".sho"});
    }

    // The editor over roots_ in a window of its own, the stand-in browser first on its PATH.
    // Without `browser`, the editor's PATH is an empty folder: the desktop has nothing to hand
    // an address to.
    bool start_editor(bool browser = true) {
        auto env = x_->environment();
        env.insert("HOME", roots_->dir.filePath("home"));
        for (const char* v :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CURRENT_DESKTOP",
              "DESKTOP_SESSION", "BROWSER", "DEFAULT_BROWSER"})
            env.remove(v);
        QDir().mkpath(dir_.filePath("empty"));
        env.insert("PATH", browser ? dir_.filePath("bin") + ":" + env.value("PATH")
                                   : dir_.filePath("empty"));
        // The web engine without its sandbox, which needs user namespaces that a build machine
        // may not grant (as root the editor switches it off itself).
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        editor_ = x_->start(QStringLiteral(VIMBREL_EDITOR),
                            {"--storage", roots_->private_root(), "--documents",
                             roots_->documents_root(), "--service", service_->base()},
                            env);
        first_window_ = x_->wait_window("^Vimbrel$");
        if (first_window_.isEmpty()) {
            qWarning("no editor window: %s", qPrintable(editor_output()));
            return false;
        }
        if (x_->focus(first_window_)) return true;
        qWarning("the editor's window %s took no focus (%s has it)", qPrintable(first_window_),
                 qPrintable(x_->xdotool({"getwindowfocus"}).out.trimmed()));
        return false;
    }
    // The editor's window as it is now: the first web view in it makes Qt replace it with one
    // that can compose the view, under another id.
    QString window(int timeout_ms = 5000) const { return x_->wait_window("^Vimbrel$", timeout_ms); }
    bool editor_up() const {
        return editor_ && editor_->state() == QProcess::Running && !window(2000).isEmpty();
    }

    // A click at a stage point, moved by `pixels` of the window: the stage is drawn as large
    // as the window allows, its proportions kept, centred.
    void click_stage(QPointF stage, QPoint pixels = {}) const {
        const QString w = window();
        const QSize size = x_->window_size(w);
        const double scale = std::min(size.width() / 800.0, size.height() / 480.0);
        const QPointF origin((size.width() - 800 * scale) / 2, (size.height() - 480 * scale) / 2);
        const QPoint at = (origin + stage * scale).toPoint() + pixels;
        x_->click(w, at.x(), at.y());
    }
    void click(const char* control) const { click_stage(QRectF(rects_.value(control)).center()); }
    // Clicks (by `click_once`) until the stand-in has been handed `count` addresses in all,
    // waiting `every_ms` between clicks.
    bool click_until_handed(const std::function<void()>& click_once, int count, int every_ms,
                            int timeout_ms) const {
        QElapsedTimer spent;
        spent.start();
        while (spent.elapsed() < timeout_ms) {
            click_once();
            if (e2e::XSession::wait_for([&] { return handed().size() >= count; }, every_ms))
                return true;
        }
        return false;
    }
    // OPEN and the library's only tile, then `button`: the working copy the preview and the
    // share both write holds the slideshow's pictures once the button has been taken.
    bool open_the_slideshow_and(const char* button) {
        click("all_icons_mc.open_btn");
        click("tile_panel_mc.tile");
        click(button);
        return e2e::XSession::wait_for(
            [&] { return read(roots_->vimbrel_file("vimbrel.xml")).contains("trip0.png"); }, 30000);
    }

  private slots:
    void initTestCase() {
        if (!e2e::XSession::input_tools_present()) QSKIP("Xvfb or xdotool is missing");
        QVERIFY(dir_.isValid());
        service_ = std::make_unique<e2e::ServiceProcess>();
        QVERIFY2(service_->running(), qPrintable(service_->output()));
        // The browser's stand-in: one line for each call, each argument in brackets.
        const QString stand_in = dir_.filePath("bin/xdg-open");
        QVERIFY(write(stand_in,
                      "#!/bin/sh\nline=\nfor a in \"$@\"; do line=\"$line[$a]\"; done\n"
                      "printf '%s\\n' \"$line\" >> '" +
                          handed_file().toUtf8() + "'\n"));
        QVERIFY(QFile::setPermissions(stand_in,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        // Where the controls stand, from the editor's own layout: the share page once it has
        // slid in (an empty slideshow: nothing is uploaded), the library's one tile.
        roots_ = std::make_unique<e2e::EditorRoots>();
        write_library("probe", 1, 0);
        const QString script =
            "settle\nshow all_icons_mc.open_btn all_icons_mc.preview_btn all_icons_mc.share_btn "
            "all_icons_mc.house_ad all_icons_mc.more_btn\nclick all_icons_mc.more_btn\n"
            "show menu_panel_mc.website_btn\nclick all_icons_mc.more_btn\n"
            "click all_icons_mc.share_btn\nsettle\nwait 1\n"
            "show share_pg_mc.facebook_btn share_pg_mc.twitter_btn share_pg_mc.email_btn "
            "share_pg_mc.other_btn share_pg_mc.embed_btn\nclick share_pg_mc.done\nwait 1\n"
            "click all_icons_mc.open_btn\nshow tile_panel_mc.tile\n";
        QVERIFY(write(roots_->dir.filePath("probe.txt"), script.toUtf8()));
        const e2e::Run r = e2e::run_program(
            VIMBREL_EDITOR,
            {"--storage", roots_->private_root(), "--documents", roots_->documents_root(),
             "--service", service_->base(), "--actions", roots_->dir.filePath("probe.txt")});
        QCOMPARE(r.exit_code, 0);
        static const QRegularExpression rect("^(\\S+) rect (\\d+) (\\d+) (\\d+) (\\d+)$");
        for (const QString& line : r.out_lines()) {
            const auto m = rect.match(line);
            if (m.hasMatch())
                rects_[m.captured(1)] = QRect(m.captured(2).toInt(), m.captured(3).toInt(),
                                              m.captured(4).toInt(), m.captured(5).toInt());
        }
        for (const char* c : CONTROLS)
            QVERIFY2(rects_.value(c).isValid(), qPrintable(QString(c) + "\n" + r.out));
        roots_.reset();

        x_ = std::make_unique<e2e::XSession>();
        QVERIFY(x_->ok());
    }
    void init() {
        roots_ = std::make_unique<e2e::EditorRoots>();
        QVERIFY(write(roots_->vimbrel_file("vimbrel_user.xml"), PROFILE));
        QFile::remove(handed_file());
    }
    void cleanup() {
        const QString last = editor_ ? window(0) : QString();
        if (editor_ && editor_->state() != QProcess::NotRunning) {
            editor_->terminate();
            if (!editor_->waitForFinished(10000)) {
                editor_->kill();
                editor_->waitForFinished(5000);
            }
        }
        // The server may list the window for a moment after its program has gone: the next
        // test must not find it and click into nothing.
        if (!last.isEmpty()) x_->window_gone(last);
        editor_ = nullptr;
        roots_.reset();
    }
    void cleanupTestCase() {
        x_.reset();
        service_.reset();
    }

    // The house banner: a click hands its address, query and all, to the browser; the banner
    // is gone then, and a second click hands nothing more.
    void the_house_banner_opens_its_address() {
        QVERIFY(write(service_->data_dir() + "/house/ad.xml",
                      "<ad><text>Spring templates</text>"
                      "<url>${BASE}/vimbrel?from=house&amp;n=1</url></ad>"));
        QVERIFY(start_editor());
        // The banner shows once the service's answer is in: until then a click finds nothing.
        QVERIFY2(click_until_handed([&] { click("all_icons_mc.house_ad"); }, 1, 1000, 30000),
                 qPrintable(editor_output()));
        QCOMPARE(handed(), QStringList{"[" + service_->base() + "/vimbrel?from=house&n=1]"});
        click("all_icons_mc.house_ad");
        x_->pause(1500);
        QCOMPARE(handed().size(), 1);
        QVERIFY(editor_up());
    }

    // MORE, then Website: the product's page on the service goes to the browser.
    void the_website_entry_of_more() {
        QVERIFY(start_editor());
        click("all_icons_mc.more_btn");
        click("menu_panel_mc.website_btn");
        QVERIFY2(e2e::XSession::wait_for([&] { return !handed().isEmpty(); }),
                 qPrintable(editor_output()));
        QCOMPARE(handed(), QStringList{"[" + service_->base() + "/vimbrel]"});
        QVERIFY(editor_up());
    }

    // The same on a desktop with no browser: the message box says so (its red error panel comes
    // up over the stage), and the editor goes on.
    void the_website_entry_without_a_browser() {
        if (!e2e::XSession::tools_present()) QSKIP("ImageMagick's import is missing");
        QVERIFY(start_editor(false));
        click("all_icons_mc.more_btn");
        click("menu_panel_mc.website_btn");
        // The panel's colour, at its 96% opacity over whatever the stage shows.
        auto red_pixels = [](const QImage& shot) {
            int n = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    n += std::abs(c.red() - 176) <= 16 && std::abs(c.green() - 36) <= 16 &&
                         std::abs(c.blue() - 36) <= 16;
                }
            return n;
        };
        // The message closes by itself after two seconds: looked for until then.
        int most = 0;
        e2e::XSession::wait_for(
            [&] { return (most = std::max(most, red_pixels(x_->screenshot(window())))) > 20000; },
            5000);
        QVERIFY2(most > 20000,
                 qPrintable(QString("%1 red pixels; %2").arg(most).arg(editor_output())));
        QVERIFY(handed().isEmpty());
        QVERIFY(editor_up());
    }

    void following_the_preview_advert_data() {
        QTest::addColumn<QSize>("resized");  // the window's size once the strip is open
        QTest::newRow("window as opened") << QSize();
        // Taller than the stage's proportions: the stage, and the strip with it, move down by 90
        // pixels. Until the strip has moved, a click meant for its link (118 down) falls on its
        // empty lower part (under 120), not on the preview, which a tap would end.
        QTest::newRow("window made larger during the preview") << QSize(1200, 900);
    }

    // PREVIEW shows the service's advert page in the strip at the top, which follows the
    // window's scaling; a click on its link hands the page reached to the browser, and the strip
    // closes with the mark that keeps the slideshow from showing adverts again, saved in its
    // file; the editor goes on.
    void following_the_preview_advert() {
        QFETCH(QSize, resized);
        // Two slides of 20 s: time enough for the web engine to start on a loaded machine.
        write_library("long_show", 2, 20);
        QVERIFY(start_editor());
        QVERIFY2(open_the_slideshow_and("all_icons_mc.preview_btn"), qPrintable(editor_output()));
        if (resized.isValid()) {
            // The window that shows the strip is resized: the one it replaced is waited for to go
            // (when Qt does not replace it, after a while all the same).
            x_->window_gone(first_window_);
            QVERIFY(x_->wait_for([&] {
                const QString w = window();
                if (x_->window_size(w) == resized) return true;
                x_->xdotool({"windowsize", w, QString::number(resized.width()),
                             QString::number(resized.height())});
                return false;
            }));
        }
        // The page loads after the strip opens: until then a click lands on its black page.
        QVERIFY2(click_until_handed(
                     [&] {
                         click_stage({0, 0}, ADVERT_LINK);
                     },
                     1, 1500, 40000),
                 qPrintable(editor_output()));
        QCOMPARE(handed(), QStringList{"[" + service_->base() + "/vimbrel]"});
        QVERIFY2(e2e::XSession::wait_for([&] {
                     return read(roots_->vimbrel_file("long_show.sho"))
                         .startsWith("<vimbrel showad=\"No\">");
                 }),
                 qPrintable(read(roots_->vimbrel_file("long_show.sho"))));
        QVERIFY(editor_up());
        QCOMPARE(handed().size(), 1);
    }

    // SHARE uploads the slideshow and opens the share page; each of its links, clicked, hands
    // its address to the browser (or the mail app) exactly as built, encoded once.
    void the_share_links_reach_the_browser() {
        write_library("my_trip_2012", 1, 0);
        QVERIFY(start_editor());
        QVERIFY2(open_the_slideshow_and("all_icons_mc.share_btn"), qPrintable(editor_output()));
        // The upload's last file on the service: the "Processing" notice over the page goes.
        QVERIFY2(e2e::XSession::wait_for([&] {
                     return QFile::exists(
                         service_->stored(PREFIX, USER_DIR, "my_trip_2012", "trip0.png"));
                 }),
                 qPrintable(editor_output()));

        const QString base = service_->base();
        const QString w =
            QString::fromLatin1(vimbrel::MAGIC_WORD.data(), qsizetype(vimbrel::MAGIC_WORD.size()));
        const QString viewer = base + "/vimbrel/users/twitter.php?id=" + USER_DIR + w +
                               "my_trip_2012" + w + "my_trip_2012.sho" + w + "my%20trip_2012";
        const struct {
            const char* button;
            QString address;
        } links[] = {
            {"share_pg_mc.facebook_btn",
             "https://www.facebook.com/sharer.php?src=bm&v=4&i=1299749236&u=https%3A//"
             "apps.facebook.com/vimbreltwo/index.php%3Fuser_dir%3Dann__x.org%26file_dir%3D"
             "my_trip_2012%26fcd_name%3Dmy_trip_2012.sho%26user_name%3DAnn%20%26%20Bo%20Lee"
             "%26title%3Dmy%20trip_2012"},
            {"share_pg_mc.twitter_btn", "https://twitter.com/intent/tweet?url=" + viewer},
            {"share_pg_mc.email_btn",
             "mailto:?subject=SlideShow%20::%20my_trip_2012.sho&body=" + viewer +
                 "%0D%0A%0D%0AHi,%0D%0A%0D%0ACheck%20the%20link%20above.%20I've%20created%20a"
                 "%20live%20slideshow%20using%20Vimbrel%20App%20on%20my%20phone."},
            {"share_pg_mc.other_btn", viewer},
            {"share_pg_mc.embed_btn",
             base + "/vimbrel/users/embed.php?user_dir=ann__x.org&file_dir=my_trip_2012"
                    "&fcd_name=my_trip_2012.sho&user_name=Ann%20%26%20Bo%20Lee"
                    "&title=SLIDESHOW_my_trip_2012"},
        };
        QStringList expected;
        for (const auto& link : links) {
            expected << "[" + link.address + "]";
            // A click lost before the notice went is made again; a handed address is not.
            QVERIFY2(
                click_until_handed([&] { click(link.button); }, int(expected.size()), 8000, 25000),
                link.button);
            QCOMPARE(handed(), expected);
        }
        QVERIFY(editor_up());
    }
};

QTEST_GUILESS_MAIN(TestEditorWebWindow)
#include "test_editor_web_window.moc"
