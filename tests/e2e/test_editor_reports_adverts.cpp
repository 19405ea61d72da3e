// Problem reports and adverts end to end: `vimbrel --actions` against a real vimbrel-service on
// 127.0.0.1 (temporary data folder, free port). Reports are compared with what the service
// stored; the preview advert's strip is a real web view loading the service's advert pages.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "e2e_support.h"
#include "editor_roots.h"
#include "service_rig.h"

using vimbrel::test::Service;
using vimbrel::test::TempDir;

namespace {

const char* const PROFILE =
    "<user><name>Ann &amp; Bo Lee</name><email>ann.lee+x@example.com</email></user>";
const char* const SUBMITTED =
    "msg NOTIFY Bug Submitted Successfully.<br>Please visit our website to check the status "
    "soon.<br><br>Thank You for your support.";
const char* const RETRY = "msg QUESTION Bug Could Not Be Submitted.<br><br>Do you wish to Retry?";

QJsonObject last_state(const QStringList& lines) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->startsWith('{')) return QJsonDocument::fromJson(it->toUtf8()).object();
    return {};
}

QStringList states(const QStringList& lines) {
    return lines.filter(QRegularExpression("^\\{"));
}

// The reports the service keeps, each as its "Name:", "Email:" and "Bug:" text, oldest first.
struct StoredReport {
    QString today, name, email, bug;
};
std::vector<StoredReport> stored_reports(const std::string& data) {
    e2e::Run r =
        e2e::run_program(VIMBREL_SERVICE, {"reports", "--data", QString::fromStdString(data)});
    std::vector<StoredReport> reports;
    const QStringList blocks = r.out.split("\nreceived: ");
    for (const QString& block : blocks) {
        const qsizetype today = block.indexOf("\ntodayDate: "), name = block.indexOf("\nName: "),
                        email = block.indexOf("\nEmail: "), bug = block.indexOf("\nBug:\n");
        if (today < 0 || name < 0 || email < 0 || bug < 0) continue;
        StoredReport s;
        s.today = block.mid(today + 12, name - today - 12);
        s.name = block.mid(name + 7, email - name - 7);
        s.email = block.mid(email + 8, bug - email - 8);
        s.bug = block.mid(bug + 6);
        // Each block ends with a blank line; the last one with the count line after it.
        s.bug = s.bug.left(s.bug.lastIndexOf("\n\n"));
        reports.push_back(s);
    }
    return reports;
}

// The editor reading its actions from a pipe, so a test can act between steps (stop and start
// the service while the editor runs).
class LiveEditor {
  public:
    explicit LiveEditor(const QStringList& args) {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(VIMBREL_EDITOR, args + QStringList{"--actions", "-"});
        process_.waitForStarted();
    }
    ~LiveEditor() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(20000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    // Performs the lines and a `state`; returns every output line up to the state's.
    QStringList step(const QString& lines) {
        process_.write((lines + "state\n").toUtf8());
        QStringList got;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            while (process_.canReadLine()) {
                got << QString::fromUtf8(process_.readLine()).chopped(1);
                if (got.last().startsWith('{')) return got;
            }
            if (!process_.waitForReadyRead(1000) && process_.state() != QProcess::Running) break;
        }
        qWarning("the editor gave no state: %s", process_.readAllStandardError().constData());
        return got;
    }

  private:
    QProcess process_;
};

}  // namespace

class TestEditorReportsAdverts : public QObject {
    Q_OBJECT

    std::unique_ptr<e2e::EditorRoots> roots_;
    QString picture_;

    QStringList args(const QString& service) const {
        return {"--storage",   roots_->private_root(),
                "--documents", roots_->documents_root(),
                "--service",   service};
    }
    e2e::Run editor(const QString& service, const QString& script) {
        const QString file = roots_->dir.filePath("actions.txt");
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write the script");
        f.write(script.toUtf8());
        f.close();
        return e2e::run_program(VIMBREL_EDITOR, args(service) + QStringList{"--actions", file});
    }
    void write_private(const QString& relative, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(roots_->private_root() + "/" + relative).path());
        QFile f(roots_->private_root() + "/" + relative);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static void write_house_ad(const std::string& data, const QByteArray& xml) {
        QFile f(QString::fromStdString(data) + "/house/ad.xml");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(xml);
    }
    static QString free_base() {
        // A port that was free a moment ago: nothing answers there.
        TempDir d;
        Service s(d.path());
        return QString::fromStdString(s.base());
    }

  private slots:
    void init() {
        roots_ = std::make_unique<e2e::EditorRoots>();
        write_private("vimbrel/vimbrel_user.xml", PROFILE);
        picture_ = e2e::make_picture(roots_->dir.filePath("sunset.png"), 640, 400, Qt::darkRed);
    }

    // A report reaches the service with its four fields: the profile's name and e-mail address
    // as entered, the text, the device heading and the four lines the editor logged.
    void a_report_reaches_the_service() {
        TempDir data;
        Service svc(data.path());
        QVERIFY(svc.running());
        e2e::Run r = editor(QString::fromStdString(svc.base()),
                            "settle\nclick all_icons_mc.more_btn\nclick menu_panel_mc.report_btn\n"
                            "type bug_pg_mc.bug_txt The caption & the music = gone?\n"
                            "click bug_pg_mc.done\nstate\nsettle\nclick menu_panel_mc.report_btn\n"
                            "show bug_pg_mc.bug_txt\n");
        QCOMPARE(r.exit_code, 0);
        const QStringList out = r.out_lines();
        // Nothing is shown until the answer has come; the page has closed at once.
        const QJsonObject sent = last_state(states(out).mid(0, 1));
        QCOMPARE(sent["active_page"].toInt(), -1);
        QCOMPARE(sent["msg"].toObject()["visible"].toBool(), false);
        QCOMPARE(out.count(SUBMITTED), 1);
        QVERIFY(out.contains("bug_pg_mc.bug_txt visible enabled The caption & the music = gone?"));

        auto logged = [&](const QString& label) {
            const QStringList l = out.filter(QRegularExpression("^\\[[0-9.]+\\] " + label + " - "));
            return l.size() == 1 ? l[0].section(" - ", 1) : QString("<none>");
        };
        auto firmware = [](const char* file) {
            QFile f(QString("/sys/class/dmi/id/") + file);
            const QString v = f.open(QIODevice::ReadOnly) ? QString(f.readLine()).trimmed() : "";
            return v.isEmpty() ? QString("unknown") : v;
        };
        QCOMPARE(logged("Manufacturer"), firmware("sys_vendor"));
        QCOMPARE(logged("Product Name"), firmware("product_name"));
        QCOMPARE(logged("Model"), firmware("product_version"));

        const auto reports = stored_reports(data.path());
        QCOMPARE(reports.size(), std::size_t(1));
        QCOMPARE(reports[0].name, QString("Ann & Bo Lee"));
        QCOMPARE(reports[0].email, QString("ann.lee+x@example.com"));
        QVERIFY(!reports[0].today.isEmpty());
        const QStringList bug = reports[0].bug.split('\n');
        QCOMPARE(bug.size(), 6);
        QCOMPARE(bug.mid(0, 2), QStringList({"The caption & the music = gone?", "DEVICE INFO:"}));
        QVERIFY(!bug[2].isEmpty() && bug[2] != "unknown");  // the operating system
        QCOMPARE(bug.mid(3),
                 QStringList({logged("Manufacturer"), logged("Product Name"), logged("Model")}));
    }

    // The service stopped: the retry question, again after a failed retry; the text changed
    // meanwhile; the service back: Yes sends the new text once.
    void a_failed_report_is_sent_again_with_the_changed_text() {
        TempDir data;
        auto svc = std::make_unique<Service>(data.path());
        QVERIFY(svc->running());
        const int port = svc->port();
        const QString base = QString::fromStdString(svc->base());
        svc->stop();

        LiveEditor e(args(base));
        QStringList out = e.step(
            "settle\nclick all_icons_mc.more_btn\nclick menu_panel_mc.report_btn\n"
            "type bug_pg_mc.bug_txt First words\nclick bug_pg_mc.done\nsettle\n");
        QCOMPARE(out.count(RETRY), 1);
        out = e.step("show msg.ok_btn msg.cancel_btn\nclick msg.ok_btn\nsettle\n");
        QVERIFY(out.contains("msg.ok_btn visible enabled Yes"));
        QVERIFY(out.contains("msg.cancel_btn visible enabled No"));
        QCOMPARE(out.count(RETRY), 1);  // asked again: no limit

        // The user opens the page again, changes the text and closes it without sending.
        out = e.step(
            "click all_icons_mc.more_btn\nclick menu_panel_mc.report_btn\n"
            "type bug_pg_mc.bug_txt Second words\nclick bug_pg_mc.cancel\n");
        QCOMPARE(last_state(out)["msg"].toObject()["visible"].toBool(), true);
        svc = std::make_unique<Service>(
            data.path(), std::vector<std::string>{"--listen", "127.0.0.1:" + std::to_string(port)});
        QVERIFY(svc->running());
        out = e.step("click msg.ok_btn\nsettle\n");
        QCOMPARE(out.count(SUBMITTED), 1);
        QCOMPARE(stored_reports(data.path()).size(), std::size_t(1));
        QVERIFY(stored_reports(data.path())[0].bug.startsWith("Second words\nDEVICE INFO:\n"));

        // No drops the report: nothing more is sent.
        svc->stop();
        out = e.step(
            "click all_icons_mc.more_btn\nclick menu_panel_mc.report_btn\n"
            "click bug_pg_mc.done\nsettle\nclick msg.cancel_btn\n");
        QCOMPARE(out.count(RETRY), 1);
        QCOMPARE(last_state(out)["msg"].toObject()["visible"].toBool(), false);
    }

    void the_house_banner_data() {
        QTest::addColumn<QByteArray>("xml");  // empty: the service has no advert (404)
        QTest::addColumn<QString>("tap");     // the control tapped
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("opened");  // the address opened, "" when none
        QTest::addColumn<QString>("logged");  // a log line that must be there
        const QByteArray good =
            "<ad><text>Spring &amp; summer templates</text><url>${BASE}/vimbrel</url></ad>";
        QTest::newRow("tap on the banner")
            << good << "all_icons_mc.house_ad" << true << "${BASE}/vimbrel"
            << "on_house_ad_clicked";
        QTest::newRow("close button") << good << "all_icons_mc.close_ad_btn" << true << ""
                                      << "on_close_ad_btn";
        QTest::newRow("javascript address")
            << QByteArray(
                   "<ad><text>Spring &amp; summer templates</text><url>javascript:"
                   "alert(1)</url></ad>")
            << "all_icons_mc.house_ad" << true << ""
            << "House advert: not opened, not a web address: javascript:alert(1)";
        QTest::newRow("file address")
            << QByteArray(
                   "<ad><text>Spring &amp; summer templates</text><url>file:///etc/"
                   "passwd</url></ad>")
            << "all_icons_mc.house_ad" << true << ""
            << "House advert: not opened, not a web address: file:///etc/passwd";
        QTest::newRow("no advert on the service") << QByteArray() << "" << false << ""
                                                  << "House advert not loaded: ";
        QTest::newRow("unreadable advert")
            << QByteArray("<ad><text>Spring</text><url>") << "" << false << ""
            << "Unexpected Error:<br>";
    }

    // The banner shows the service's text; a tap hides it and opens a web address only; the
    // close button hides it; a failed or unreadable answer leaves it hidden.
    void the_house_banner() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, tap);
        QFETCH(bool, shown);
        QFETCH(QString, opened);
        QFETCH(QString, logged);
        TempDir data;
        Service svc(data.path());
        QVERIFY(svc.running());
        const QString base = QString::fromStdString(svc.base());
        if (xml.isEmpty())
            QFile::remove(QString::fromStdString(data.path()) + "/house/ad.xml");
        else
            write_house_ad(data.path(), xml);
        QString script = "settle\nstate\nshow all_icons_mc.house_ad.txt\n";
        if (!tap.isEmpty()) script += "click " + tap + "\nstate\nclick all_icons_mc.house_ad\n";
        e2e::Run r = editor(base, script);
        QCOMPARE(r.exit_code, 0);
        const QStringList out = r.out_lines();
        const QStringList s = states(out);
        const QJsonObject ad = QJsonDocument::fromJson(s[0].toUtf8()).object()["ad"].toObject();
        QCOMPARE(ad["house_visible"].toBool(), shown);
        if (shown) {
            QCOMPARE(ad["house_text"].toString(), QString("Spring & summer templates"));
            QVERIFY(
                out.contains("all_icons_mc.house_ad.txt visible enabled Spring & summer "
                             "templates"));
            QCOMPARE(QJsonDocument::fromJson(s[1].toUtf8())["ad"]["house_visible"].toBool(), false);
        }
        QCOMPARE(out.filter(QRegularExpression("^open ")),
                 opened.isEmpty()
                     ? QStringList()
                     : QStringList{"open " + QString(opened).replace("${BASE}", base)});
        QVERIFY2(
            out.filter(QRegularExpression("^\\[[0-9.]+\\] " + QRegularExpression::escape(logged)))
                    .size() >= 1,
            qPrintable(logged));
        // Asked for once per run.
        QCOMPARE(out.count("[0.000] init_house_ad"), 1);
    }

    // Following the advert: the page reached is opened outside, the strip closes, the saved
    // slideshow carries showad="No" and its next preview shows no strip; another slideshow's
    // preview shows one again.
    void following_the_preview_advert() {
        TempDir data;
        Service svc(data.path());
        QVERIFY(svc.running());
        const QString base = QString::fromStdString(svc.base());
        e2e::Run r = editor(
            base, "settle\ndrop \"" + picture_ +
                      "\"\nclick all_icons_mc.preview_btn\nsettle\nstate\nad_follow #nowhere\n"
                      "ad_follow #follow\nsettle\nstate\nkey back\nclick all_icons_mc.preview_btn\n"
                      "settle\nstate\nkey back\n"
                      // A new slideshow from the library.
                      "click all_icons_mc.open_btn\nclick tile_panel_mc.new_file_btn\ndrop \"" +
                      picture_ +
                      "\"\nclick all_icons_mc.preview_btn\nsettle\nstate\nkey back\n"
                      "settle\nstate\n");
        QCOMPARE(r.exit_code, 0);
        const QStringList out = r.out_lines();
        const QStringList s = states(out);
        QCOMPARE(s.size(), 5);
        auto ad = [&](int i) {
            return QJsonDocument::fromJson(s[i].toUtf8()).object()["ad"].toObject();
        };
        QCOMPARE(ad(0)["preview_open"].toBool(), true);
        QCOMPARE(ad(0)["preview_url"].toString(), base + "/vimbrel/admob/admob.html");
        QVERIFY(out.contains("no element #nowhere"));
        QCOMPARE(out.filter(QRegularExpression("^open ")),
                 QStringList{"open " + base + "/vimbrel"});
        QCOMPARE(ad(1)["preview_open"].toBool(), false);
        const QString first = QJsonDocument::fromJson(s[1].toUtf8())["filename"].toString();
        QFile saved(roots_->vimbrel_file(first + ".sho"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().startsWith("<vimbrel showad=\"No\">"));
        QVERIFY(QJsonDocument::fromJson(s[1].toUtf8())["document"].toString().startsWith(
            "<vimbrel showad=\"No\">"));
        // Saved silently.
        QCOMPARE(out.filter(QRegularExpression("^msg ")), QStringList());
        QCOMPARE(ad(2)["preview_open"].toBool(), false);
        QCOMPARE(ad(3)["preview_open"].toBool(), true);
        QCOMPARE(ad(4)["preview_open"].toBool(), false);
        QCOMPARE(out.filter(QRegularExpression("^open ")).size(), 1);
    }

    // The cancel page closes the strip without a mark, and the next preview shows it again;
    // ending the preview closes an open strip without a mark; an advert page that cannot be
    // reached closes it too.
    void the_strip_closing_without_a_mark() {
        TempDir data;
        Service svc(data.path());
        QVERIFY(svc.running());
        const QString base = QString::fromStdString(svc.base());
        e2e::Run r =
            editor(base, "settle\ndrop \"" + picture_ +
                             "\"\nclick all_icons_mc.preview_btn\nsettle\nad_follow "
                             "#cancel\nsettle\nstate\nkey back\n"
                             "click all_icons_mc.preview_btn\nsettle\nstate\nwait 60\n"
                             "state\nclick all_icons_mc.save_btn\nwait 1\nsettle\nstate\n");
        QCOMPARE(r.exit_code, 0);
        QStringList out = r.out_lines();
        QStringList s = states(out);
        QCOMPARE(s.size(), 4);
        auto ad = [&](int i) {
            return QJsonDocument::fromJson(s[i].toUtf8()).object()["ad"].toObject();
        };
        QCOMPARE(ad(0)["preview_open"].toBool(), false);
        QCOMPARE(ad(1)["preview_open"].toBool(), true);
        QCOMPARE(ad(2)["preview_open"].toBool(), false);  // the preview has ended
        const QStringList completes =
            out.filter(QRegularExpression("^\\[[0-9.]+\\] preview_complete$"));
        QCOMPARE(completes.size(), 2);
        QVERIFY(!completes[1].startsWith("[0.000]"));  // the second ended by itself
        QCOMPARE(out.filter(QRegularExpression("^open ")), QStringList());
        QVERIFY(!QJsonDocument::fromJson(s[3].toUtf8())["document"].toString().contains("showad"));

        // No advert page to be had: the preview plays without the strip, and says why.
        r = editor(free_base(), "drop \"" + picture_ +
                                    "\"\nclick all_icons_mc.preview_btn\n"
                                    "settle\nstate\n");
        out = r.out_lines();
        QCOMPARE(last_state(out)["ad"].toObject()["preview_open"].toBool(), false);
        QCOMPARE(out.filter(QRegularExpression("^\\[[0-9.]+\\] Preview advert: web view error: "))
                     .size(),
                 1);
        QCOMPARE(
            out.filter(QRegularExpression("^\\[[0-9.]+\\] startEntryAnimation slide::0$")).size(),
            1);
    }

    // Without a web engine the previews play without the strip, and one log line says why.
    void no_web_engine_no_strip() {
        TempDir data;
        Service svc(data.path());
        QVERIFY(svc.running());
        qputenv("QTWEBENGINEPROCESS_PATH", "/nonexistent/QtWebEngineProcess");
        e2e::Run r = editor(QString::fromStdString(svc.base()),
                            "drop \"" + picture_ +
                                "\"\nclick all_icons_mc.preview_btn\nsettle\nstate\nkey back\n"
                                "click all_icons_mc.preview_btn\nsettle\nwait 1\nstate\n");
        qunsetenv("QTWEBENGINEPROCESS_PATH");
        QCOMPARE(r.exit_code, 0);
        const QStringList out = r.out_lines();
        for (const QString& st : states(out))
            QCOMPARE(QJsonDocument::fromJson(st.toUtf8())["ad"]["preview_open"].toBool(), false);
        QCOMPARE(
            out.filter(QRegularExpression("^\\[[0-9.]+\\] Preview advert: ")),
            QStringList{"[0.000] Preview advert: no web view, the preview goes on without it: "
                        "the web engine's process /nonexistent/QtWebEngineProcess is missing"});
        QCOMPARE(out.filter(QRegularExpression("startEntryAnimation slide::0$")).size(), 2);
    }
};

QTEST_MAIN(TestEditorReportsAdverts)
#include "test_editor_reports_adverts.moc"
