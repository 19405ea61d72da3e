// Problem reports and the house advert inside the editor: the device description read from the
// firmware's files, the report's text and its form as the service receives it, the retry
// question, and the advert's reading and the addresses it may open.
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "editor/online/adverts.h"
#include "editor/online/device_info.h"
#include "editor/online/house_ad.h"
#include "editor/online/report.h"
#include "editor/online/reports.h"
#include "editor_rig.h"
#include "http_fixture.h"

using vimbrel::editor::DeviceInfo;
using vimbrel::editor::EditorMain;
using vimbrel::editor::HouseAd;

namespace {

// The form's fields as the service decodes them.
QMap<QString, QString> decoded_form(const QByteArray& body) {
    // The body is split at "&" while still encoded, so an "&" inside a value, sent as %26, stays
    // in its value. A name that came twice would keep only its last value.
    QMap<QString, QString> fields;
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        // A "+" is turned into a space before the percent codes are decoded. In the other order a
        // real plus sign would be lost: "ann%2Bx" has to come out as "ann+x", not "ann x".
        fields[QUrl::fromPercentEncoding(pair.left(eq))] =
            QUrl::fromPercentEncoding(QByteArray(pair.mid(eq + 1)).replace('+', ' '));
    }
    return fields;
}

}  // namespace

// QtTest runs the private slots as tests and pairs a slot with the one of the same name ending in
// "_data", once for each row. The helpers at the end are private but not slots, so they are not
// run. Each test that needs an editor or a server builds its own, so the order of the tests does
// not matter.
class TestReportsAndAdverts : public QObject {
    Q_OBJECT

  private slots:
    // Each value is the file's first line without control characters; a missing or blank
    // file gives "unknown".
    void the_device_description_from_the_firmware_files() {
        QTemporaryDir dmi;
        // QVERIFY returns only from the lambda, so a file that cannot be opened marks the test as
        // failed but the lines after the call still run. The file is closed when the lambda ends,
        // which puts the bytes on disk before they are read.
        auto write = [&](const char* name, const QByteArray& bytes) {
            QFile f(dmi.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        // The tab is dropped, not replaced by a space, which is why the two words come out joined.
        write("sys_vendor", "Framework\tLaptops\n");
        write("product_name", "  \n");
        const DeviceInfo info = vimbrel::editor::read_device_info(dmi.path());
        QCOMPARE(info.manufacturer, QString("FrameworkLaptops"));
        QCOMPARE(info.product_name, QString("unknown"));
        QCOMPARE(info.model, QString("unknown"));  // product_version is missing
        // No file written here holds the system's name, so its value depends on the machine
        // running the test. Only its presence can be checked.
        QVERIFY(!info.os.isEmpty() && info.os != "unknown");
        // The report has one value to a line in a fixed order: system, manufacturer, product name,
        // model. The report form sends these lines under its heading.
        const QStringList lines = info.report().split('\n');
        QCOMPARE(lines, QStringList({info.os, "FrameworkLaptops", "unknown", "unknown"}));
    }

    // The report's heading stands on its own line, also before the description has arrived.
    void the_report_text() {
        using vimbrel::editor::report_text;
        QCOMPARE(report_text("It froze", "Debian 12\nAcme\nBox\n1.0"),
                 QString("It froze\nDEVICE INFO:\nDebian 12\nAcme\nBox\n1.0"));
        // An empty text still leaves its line, so the result begins with a line break. An empty
        // description is replaced by four lines of "unknown", as many as a full description has.
        QCOMPARE(report_text("", {}),
                 QString("\nDEVICE INFO:\nunknown\nunknown\nunknown\nunknown"));
    }

    // SEND posts the four fields (the e-mail address as entered, with its "@"); a failed
    // request asks again and again, and Yes sends what the text area holds then.
    void a_report_sent_failed_and_sent_again() {
        HttpFixture server;
        EditorRig rig;
        // The name holds an XML entity and the address a plus sign, two characters that are easily
        // damaged on the way from the profile to the form.
        rig.write_profile("<user><name>Ann &amp; Bo</name><email>ann+x@b.example</email></user>");
        rig.start();
        EditorMain& e = *rig.editor;
        // The failing path goes in front of the service's usual one, so the report is posted to
        // "/status/500/vimbrel/users/report.php" and fails there.
        set_service(e, server.base() + "/status/500");
        e.ShowThisPage(EditorMain::BUG_PG);
        rig.as<QPlainTextEdit>("bug_pg_mc.bug_txt")->setPlainText("Line 1\nLine 2 & more=");
        QVERIFY(rig.click("bug_pg_mc.done"));
        // The page closes at the click, before any answer has come.
        QCOMPARE(e.active_page, int(EditorMain::NO_PAGE));
        // The answer arrives through the event loop, so the check is repeated until the message is
        // there. A count of exactly one also shows that nothing else was reported first.
        QTRY_COMPARE(rig.messages.size(), std::size_t(1));
        QCOMPARE(
            rig.messages.back(),
            std::make_pair(int(EditorMain::QUESTION),
                           QString("Bug Could Not Be Submitted.<br><br>Do you wish to Retry?")));
        QCOMPARE(rig.as<QAbstractButton>("msg.ok_btn")->text(), QString("Yes"));
        QCOMPARE(rig.as<QAbstractButton>("msg.cancel_btn")->text(), QString("No"));

        // Retried: still failing, then (service back) sent with the changed text.
        QVERIFY(rig.click("msg.ok_btn"));
        QTRY_COMPARE(rig.messages.size(), std::size_t(2));
        QCOMPARE(rig.messages.back().first, int(EditorMain::QUESTION));
        // The text is changed while the question is still open. Yes has to read the text area
        // again instead of repeating the body of the failed request.
        rig.as<QPlainTextEdit>("bug_pg_mc.bug_txt")->setPlainText("Changed");
        set_service(e, server.base());
        QVERIFY(rig.click("msg.ok_btn"));
        QTRY_COMPARE(rig.messages.size(), std::size_t(3));
        QCOMPARE(
            rig.messages.back(),
            std::make_pair(int(EditorMain::NOTIFY),
                           QString("Bug Submitted Successfully.<br>Please visit our website to "
                                   "check the status soon.<br><br>Thank You for your "
                                   "support.")));

        // One request for SEND and one for each Yes: two went to the failing address and the third
        // to the restored one.
        QCOMPARE(server.received.size(), 3);
        const auto& first = server.received[0];
        QCOMPARE(first.method, QByteArray("POST"));
        QCOMPARE(first.path, QByteArray("/status/500/vimbrel/users/report.php"));
        QVERIFY(
            first.headers.toLower().contains("content-type: application/x-www-form-urlencoded"));
        // The text itself holds "&" and "=". If its "&" were sent bare, the split would give five
        // parts instead of four.
        QCOMPARE(first.body.split('&').size(), 4);
        // Checked in the raw body, because a bare "+" would be read as a space by the service.
        QVERIFY(first.body.contains("Email=ann%2Bx%40b.example"));
        QMap<QString, QString> f = decoded_form(first.body);
        // QMap keeps its keys sorted, so this list is alphabetical and says nothing about the
        // order in which the fields were sent.
        QCOMPARE(f.keys(), QStringList({"Bug", "Email", "Name", "todayDate"}));
        QCOMPARE(f["Name"], QString("Ann & Bo"));
        QCOMPARE(f["Email"], QString("ann+x@b.example"));
        // The expected text is built from the editor's own device report, so the comparison holds
        // on whatever machine runs the test.
        QCOMPARE(f["Bug"],
                 report_text_of("Line 1\nLine 2 & more=", e.reports().deviceinforeport()));
        QVERIFY(!f["todayDate"].isEmpty());
        const auto& last = server.received.last();
        QCOMPARE(last.path, QByteArray("/vimbrel/users/report.php"));
        QCOMPARE(decoded_form(last.body)["Bug"],
                 report_text_of("Changed", e.reports().deviceinforeport()));
        // The text area keeps what was sent.
        QCOMPARE(rig.as<QPlainTextEdit>("bug_pg_mc.bug_txt")->toPlainText(), QString("Changed"));
    }

    // Where "reads" is false the last two columns are not compared, as the parser is expected to
    // throw before there is an advert to look at.
    void reading_the_house_advert_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        // The address has a space at each end in the XML and is expected without them.
        QTest::newRow("plain") << QByteArray(
                                      "<ad><text>New themes</text><url> https://x.example/a "
                                      "</url></ad>")
                               << true << "New themes"
                               << "https://x.example/a";
        // The root's name and the unknown "id" child are ignored, text and CDATA are joined into
        // one string, and the first "text" wins over the second.
        QTest::newRow("any root, entities, CDATA, other children")
            << QByteArray(
                   "<?xml version=\"1.0\"?><house><id>7</id><text>Tom &amp; "
                   "<![CDATA[<Jerry>]]></text><url>http://a.example/?q=1&amp;r=2</url>"
                   "<text>second</text></house>")
            << true << "Tom & <Jerry>"
            << "http://a.example/?q=1&r=2";
        // A missing text is no error: the advert is read with an empty one.
        QTest::newRow("no text") << QByteArray("<ad><url>http://a.example/</url></ad>") << true
                                 << ""
                                 << "http://a.example/";
        QTest::newRow("empty answer") << QByteArray() << false << ""
                                      << "";
        // The unclosed "br" makes this page ill-formed XML, so it is refused while being read.
        QTest::newRow("html error page")
            << QByteArray("<html><body><p>oops<br></body></html>") << false << ""
            << "";
        QTest::newRow("cut off") << QByteArray("<ad><text>New</text><url>http://a") << false << ""
                                 << "";
        QTest::newRow("plain text") << QByteArray("Service unavailable") << false << ""
                                    << "";
    }

    void reading_the_house_advert() {
        QFETCH(QByteArray, xml);
        QFETCH(bool, reads);
        QFETCH(QString, text);
        QFETCH(QString, url);
        // The parser reports bad input by throwing std::runtime_error. A row that should fail but
        // returns is caught by the first check in the block, and a row that should read but throws
        // fails below with the parser's own message.
        try {
            const HouseAd ad = vimbrel::editor::parse_house_ad(xml);
            QVERIFY(reads);
            QCOMPARE(ad.text, text);
            QCOMPARE(ad.url, url);
        } catch (const std::runtime_error& e) {
            QVERIFY2(!reads, e.what());
        }
    }

    void addresses_the_browser_may_open_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("http") << "http://a.example/x?y=1" << true;
        // QUrl turns the scheme into lower case, so "HTTPS" counts as "https".
        QTest::newRow("https, upper case") << "HTTPS://A.example/" << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
        QTest::newRow("mailto") << "mailto:a@b.example" << false;
        // The right scheme is not enough: an address without a host is refused too.
        QTest::newRow("no host") << "http:///x" << false;
        QTest::newRow("relative") << "/vimbrel/x" << false;
        QTest::newRow("empty") << "" << false;
    }

    void addresses_the_browser_may_open() {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        QCOMPARE(vimbrel::editor::may_open_outside(QUrl(url)), opens);
    }

    // Tab reaches the shown banner; Enter presses it as a tap does.
    void the_banner_from_the_keyboard() {
        EditorRig rig;
        rig.write_profile();
        rig.start();
        // The answer is handed straight to the handler that takes the loaded advert, so the banner
        // appears without a server.
        rig.editor->guard("on_house_add_loaded", [&] {
            rig.editor->adverts().on_house_add_loaded(
                "<ad><text>Templates</text><url>https://a.example/t</url></ad>");
        });
        QWidget* banner = rig.w("all_icons_mc.house_ad");
        QVERIFY(rig.seen("all_icons_mc.house_ad"));
        bool reached = false;
        // The number of Tab presses is limited, so a banner outside the focus chain ends in a
        // failed check and not in an endless loop.
        for (int i = 0; i < 60 && !reached; ++i) {
            // Before any widget has the focus there is nothing to send the key to, so the first
            // Tab goes to the stage.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                        : rig.editor->stage_widget(),
                            Qt::Key_Tab);
            reached = banner->hasFocus();
        }
        QVERIFY(reached);
        QTest::keyClick(banner, Qt::Key_Return);
        // Exactly one address is opened, and the press also takes away the banner together with
        // its close button.
        QCOMPARE(rig.opened, std::vector<QUrl>{QUrl("https://a.example/t")});
        QVERIFY(!rig.seen("all_icons_mc.house_ad"));
        QVERIFY(!rig.seen("all_icons_mc.close_ad_btn"));
    }

  private:
    // The service's address, moved for this test after the start (the report reads it at each
    // sending).
    static void set_service(EditorMain& e, const QString& base) {
        // settings() gives a const reference, so the cast is what lets the test change the address
        // inside a running editor.
        const_cast<vimbrel::editor::EditorSettings&>(e.settings()).service_base = base;
    }
    static QString report_text_of(const QString& bug, const QString& device) {
        return vimbrel::editor::report_text(bug, device);
    }
};

QTEST_MAIN(TestReportsAndAdverts)
#include "test_reports_and_adverts.moc"
