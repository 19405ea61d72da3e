// Each online part built on its own, without the editor: a plain stage, a message box, the HTTP
// client against a local server, and the few callbacks the part is given, with the main path of
// each (reports, downloads, adverts, share) run through them.
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include "document/document.h"
#include "editor/controls.h"
#include "editor/online/adverts.h"
#include "editor/online/device_info.h"
#include "editor/online/downloads.h"
#include "editor/online/network_client.h"
#include "editor/online/reports.h"
#include "editor/online/share.h"
#include "http_fixture.h"

using vimbrel::editor::AdWebView;
using vimbrel::editor::MessageBox;
using vimbrel::editor::Storage;
namespace online = vimbrel::editor::online;

namespace {

// What a part stands on: the stage, a page with its DONE button, the message box, the client,
// storage in a temporary folder, and the guard's and log's lines.
struct PartStage {
    QTemporaryDir dir;
    // Members are built in the order of declaration, so `dir` has to stand above the storage that
    // takes its paths, and likewise the clock and both stages above the message box.
    Storage storage{dir.filePath("app"), dir.filePath("private"), dir.filePath("documents")};
    vimbrel::editor::EditorSettings settings;
    tavik::Clock clock;
    QWidget stage, offstage;
    MessageBox msg{clock, &stage, &offstage};
    online::NetworkClient network;
    QStringList handlers, log;
    int pages_closed = 0;
    std::vector<QUrl> opened;

    // The stage is really shown, because the tests ask `isVisible` of its children, which is false
    // for as long as a parent is hidden.
    PartStage() {
        stage.resize(800, 480);
        stage.show();
    }
    // The callbacks capture this object, so it must stay where it is and outlive the part built
    // from the context. The tests declare the stage before the part, which is then destroyed
    // first. Later changes to `settings` reach the part as well: the reports test moves
    // `service_base` between two attempts.
    online::Context context() {
        return {network,
                settings,
                msg,
                [this](const char* name, const std::function<void()>& fn) {
                    // Noted before the handler runs, so a handler that throws is in the list too,
                    // with its error in `log`.
                    handlers << name;
                    try {
                        fn();
                    } catch (const std::exception& e) {
                        log << QString("Unexpected Error: ") + e.what();
                    }
                },
                [this](const QString& line) { log << line; },
                [this](const QWidget* w) { return w && w->isVisibleTo(&stage); },
                [this] { ++pages_closed; }};
    }
    // A page as the editor makes them: a panel with its DONE button.
    QWidget* page(const char* name) {
        auto* p = vimbrel::editor::place(new QWidget(&stage), name, 0, 0, 420, 450);
        // Parts find the button by its object name, "done", and may give it another text, as the
        // reports page does with SEND.
        vimbrel::editor::place(new QPushButton("DONE", p), "done", 290, 396, 110, 44);
        return p;
    }
    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // failed comparison in the test.
    QString file(Storage::Root root, const QString& relative) const {
        QFile f(storage.path(root, relative));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

QMap<QString, QString> form(const QByteArray& body) {
    // QUrlQuery leaves a + as it is, though in a form it stands for a space, so it is replaced
    // first. A plus that was typed arrives as %2B and is decoded only afterwards, so it survives:
    // "a+b%2Bc" gives "a b+c".
    QUrlQuery q(QString::fromUtf8(QByteArray(body).replace('+', ' ')));
    QMap<QString, QString> out;
    for (const auto& [k, v] : q.queryItems(QUrl::FullyDecoded)) out[k] = v;
    return out;
}

// A web view played by the test: it goes where it is told and reports as a page would.
struct FakeView : AdWebView {
    FakeView(QWidget* parent, Events e) : events(std::move(e)), w(new QWidget(parent)) {}
    // The widget also has a parent that may delete it first. The QPointer is null in that case,
    // and deleting null does nothing, so it is freed once either way.
    ~FakeView() override { delete w.data(); }
    QWidget* widget() override { return w; }
    void load_html(const QString&) override {}
    // Only notes the address and reports nothing; a test plays the page's own movement with `go`.
    void load_url(const QUrl& url) override { loaded << (here = url); }
    QUrl location() const override { return here; }
    // Answers at once, inside the call, with false for whatever script is run.
    void run_script(const QString&, std::function<void(const QVariant&)> done) override {
        done(false);
    }
    void unbind() override { bound = false; }
    void go(const QUrl& url) {
        here = url;
        // Reports in the order of a real load: the address, the start, the success. `bound` is
        // looked at before each one, because a report may make the owner close the strip and
        // unbind the view, and the rest must then stay unsent. The view itself has to remain alive
        // until the loop is over.
        for (auto report : {events.location_changed, events.load_started, events.load_succeeded})
            if (bound) report(url);
    }
    Events events;
    QPointer<QWidget> w;
    QList<QUrl> loaded;
    QUrl here;
    bool bound = true;
};

// A show of one slide: the picture a.jpg of `bytes` bytes at `address`, no music.
vimbrel::Document one_picture_show(const std::string& address, double bytes) {
    vimbrel::SlideSettings slide;
    slide.media_url = address;
    slide.media_name = "a.jpg";
    slide.media_bytes = bytes;
    slide.music_line = "No Music Selected";
    vimbrel::Document doc;
    // Stored at index 0 of an empty document, which makes a show of exactly one slide.
    doc.store_slide(0, vimbrel::build_item_children(slide));
    return doc;
}

}  // namespace

class TestOnlineParts : public QObject {
    Q_OBJECT

  private slots:
    // SEND posts what the page holds with the device's description; a failure asks to retry,
    // and YES sends again.
    void reports_send_and_retry() {
        HttpFixture server;
        PartStage s;
        // Points the first attempt at the fixture's failing address, so that it ends in a server
        // error and brings up the question.
        s.settings.service_base = server.base() + "/status/500";
        online::Reports reports(s.context(), [] { return online::User{"Ann", "a@b.c", {}}; });
        QWidget* page = s.page("bug_pg_mc");
        reports.build_page(page);
        QCOMPARE(page->findChild<QPushButton*>("done")->text(), QString("SEND"));
        // Two of the fields that the report prints are left unset here; they come out as "unknown"
        // between the system and the model.
        vimbrel::editor::DeviceInfo info;
        info.os = "TestOS";
        info.model = "M1";
        reports.handleDevicePropertiesParsed(info);
        reports.bug_txt()->setPlainText("It froze");

        reports.SubmitBug();
        // The reply arrives through the event loop, so the level is polled for until the failure
        // has turned into the question.
        QTRY_COMPARE(s.msg.level(), int(MessageBox::QUESTION));
        QVERIFY(s.msg.showing());
        // Changed before YES is pressed: the retry must build its address anew from the settings,
        // or it would fail as the first attempt did.
        s.settings.service_base = server.base();
        s.msg.ok_btn()->click();
        QTRY_COMPARE(s.msg.level(), int(MessageBox::NOTIFY));
        QVERIFY(s.msg.text().startsWith("Bug Submitted Successfully."));
        // Both attempts reached the server, the failed one first, so index 1 below is the retry.
        QCOMPARE(server.received.size(), 2);
        QCOMPARE(server.received[1].path, QByteArray("/vimbrel/users/report.php"));
        const auto f = form(server.received[1].body);
        QCOMPARE(f["Name"], QString("Ann"));
        QCOMPARE(f["Email"], QString("a@b.c"));
        // The typed text comes first and the device's lines are added to it in the one field.
        QCOMPARE(f["Bug"], QString("It froze\nDEVICE INFO:\nTestOS\nunknown\nunknown\nM1"));
        QVERIFY(s.handlers.contains("RetrySubmitBug"));
        // The page came with DONE alone, so this button was added by `build_page`; pressing it
        // closes the page through the context's callback.
        page->findChild<QPushButton*>("cancel")->click();
        QCOMPARE(s.handlers.last(), QString("CancelExtraPage"));
        QCOMPARE(s.pages_closed, 1);
    }

    // The catalogue comes at its third attempt; a template is then fetched (document, then its
    // picture), handed to the editor to install, and YES opens it.
    void downloads_a_template_through_the_given_callbacks() {
        HttpFixture server;
        int catalogue_tries = 0;
        server.answer = [&](const HttpFixture::Received& r) {
            // The path is tested first, so only requests for the catalogue are counted. Tries 1
            // and 2 are answered with 500 and the third with 200; the template's files get 200 at
            // once.
            return r.path.endsWith("download.xml") && ++catalogue_tries < 3 ? 500 : 200;
        };
        server.bodies["/vimbrel/download/download.xml"] =
            "<download><categories><item label=\"Templates\" data=\"templates\"/></categories>"
            "<category><item label=\"Trip\" data=\"trip.sho\"/></category></download>";
        // The slide's own address leads to another host, but the picture is served only from the
        // template's folder on the local server. Finding it in storage later shows that it was
        // fetched by its name beside the document. The size of 7 is the length of "picture".
        const vimbrel::Document doc = one_picture_show("http://elsewhere.example/a.jpg", 7);
        server.bodies["/vimbrel/download/templates/trip/trip.sho"] =
            QByteArray::fromStdString(doc.to_string());
        server.bodies["/vimbrel/download/templates/trip/a.jpg"] = "picture";

        PartStage s;
        s.settings.service_base = server.base();
        QString installed;
        std::size_t installed_slides = 0;
        int opened = 0;
        online::Downloads::Needs needs;
        // The document is handed over by value, so the editor's side owns it; the test only keeps
        // the number of its slides.
        needs.install_template = [&](const QString& file, vimbrel::Document d) {
            installed = file;
            installed_slides = d.slide_count();
        };
        needs.open_template = [&] { ++opened; };
        needs.format_list = [](QComboBox*) {};
        online::Downloads downloads(s.context(), s.storage, needs);
        downloads.build_page(s.page("download_pg_mc"));
        auto* panel = new QWidget(&s.stage);
        // Hidden to begin with, so that seeing it during the download proves that `StartDownload`
        // opened it.
        panel->hide();
        downloads.build_controls(panel);

        downloads.LoadDownloadXML();
        // Runs the event loop through the two failed tries and the good one; the list stays empty
        // until the catalogue has been read.
        QTRY_COMPARE(downloads.item_cp()->count(), 1);
        QCOMPARE(catalogue_tries, 3);
        QVERIFY(downloads.item_cp()->isEnabled());
        downloads.StartDownload();
        // Switched off inside the call, before any reply, so a second press cannot start another
        // download beside the first.
        QVERIFY(!downloads.download_enabled());
        QVERIFY(panel->isVisible());
        // Only this line waits. The checks after it look at once, so by the time of the install
        // both files must be stored, and the button, the panel and the question must follow
        // without another turn of waiting.
        QTRY_COMPARE(installed, QString("trip.sho"));
        QCOMPARE(installed_slides, std::size_t(1));
        QCOMPARE(s.file(Storage::Root::Private, "vimbrel/rsc/a.jpg"), QString("picture"));
        QVERIFY(s.file(Storage::Root::Private, "vimbrel/trip.sho").contains("a.jpg"));
        QVERIFY(downloads.download_enabled());
        QVERIFY(!panel->isVisible());
        QCOMPARE(s.msg.level(), int(MessageBox::QUESTION));
        // Installing does not open the template; that is left to YES, and it happens once.
        s.msg.ok_btn()->click();
        QCOMPARE(opened, 1);
        QJsonObject state;
        downloads.state(state);
        QCOMPARE(state["download_items"].toArray().first().toString(), QString("Trip"));
    }

    // The banner shows the service's text and a tap opens its address; the preview advert's
    // strip opens at a preview, and a followed advert is opened outside and marks the show.
    void adverts_banner_and_preview_strip() {
        HttpFixture server;
        server.bodies["/svc/house/ad.php"] =
            "<ad><text>New themes</text><url>https://x.example/a</url></ad>";
        PartStage s;
        // The base has a folder of its own, so the addresses checked here show that paths are
        // added behind the whole base and not just behind the host.
        s.settings.service_base = server.base() + "/svc";
        bool show_ad = true;
        int followed = 0;
        online::Adverts::Needs needs;
        needs.open_url = [&](const QUrl& url) { s.opened.push_back(url); };
        // Captured by reference, so the test can turn adverts off and on again between two calls
        // of `initAd`.
        needs.show_ad = [&] { return show_ad; };
        needs.mark_followed = [&] { ++followed; };
        online::Adverts adverts(s.context(), needs, &s.stage);
        auto* banner = vimbrel::editor::place(new vimbrel::editor::Panel(&s.stage), "house_ad", 60,
                                              424, 140, 48);
        auto* close =
            vimbrel::editor::place(new QPushButton(&s.stage), "close_ad_btn", 184, 418, 24, 24);
        // Both start hidden, so the banner can only become visible through the service's answer.
        banner->hide();
        close->hide();
        adverts.set_banner(banner, close);

        adverts.init_house_ad();
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(adverts.state()["house_text"].toString(), QString("New themes"));
        QTest::mouseClick(banner, Qt::LeftButton);
        QCOMPARE(s.opened, std::vector<QUrl>{QUrl("https://x.example/a")});
        // A tap uses the banner up: its address has been opened, and the banner leaves together
        // with its close button.
        QVERIFY(!banner->isVisible() && !close->isVisible());

        FakeView* view = nullptr;
        // Set before `initAd`, which asks it for the view. The part owns what it returns; the test
        // keeps a bare pointer that must not be used once the strip has been released.
        adverts.make_web_view = [&](QWidget* parent, AdWebView::Events events, QString*) {
            return view = new FakeView(parent, std::move(events));
        };
        show_ad = false;
        adverts.initAd();
        // With adverts off no view is even made, so nothing is loaded from the network.
        QVERIFY(!view && !adverts.preview_ad_open());
        show_ad = true;
        adverts.initAd();
        QVERIFY(view && adverts.preview_ad_open());
        QCOMPARE(view->loaded,
                 QList<QUrl>{QUrl(s.settings.service_base + "/vimbrel/admob/admob.html")});
        // Leaving for an address other than the strip's own page counts as following the advert.
        // `go` has up to three reports of that one move to send, yet the mark below must be made
        // once.
        view->go(QUrl("https://advertiser.example/p"));
        QVERIFY(!adverts.preview_ad_open());
        QCOMPARE(s.opened.back(), QUrl("https://advertiser.example/p"));
        QCOMPARE(followed, 1);
        QCoreApplication::processEvents();  // the strip is released after its report
    }

    // The share: two existence checks that find nothing, then the document and the picture,
    // each with the profile's key; sharing is off while it runs. A link button opens its link.
    void share_uploads_the_saved_show() {
        HttpFixture server;
        // The GET requests are the existence checks, and 404 tells them that nothing of that name
        // is there yet. The uploads are POST requests and succeed.
        server.answer = [](const HttpFixture::Received& r) {
            return r.method == "GET" ? 404 : 200;
        };
        PartStage s;
        s.settings.service_base = server.base();
        const vimbrel::Document doc = one_picture_show("vimbrel-storage:/vimbrel/rsc/a.jpg", 5);
        // Five bytes, to agree with the size that the slide gives for its picture.
        QVERIFY(s.storage.write(Storage::Root::Private, "vimbrel/rsc/a.jpg", "12345"));
        int saves = 0;
        online::ShareNeeds needs;
        needs.profile = [] { return online::User{"Ann", "a@b.c", "k1"}; };
        needs.show_register_panel = [] { QFAIL("a profile is there"); };
        needs.slideshow_name = [] { return QString("show"); };
        // The share works from the saved file and not from the document in memory alone, so this
        // really writes show.sho where the upload will look for it.
        needs.save_silently = [&] {
            ++saves;
            return s.storage.write(Storage::Root::Private, "vimbrel/show.sho",
                                   QByteArray::fromStdString(doc.to_string()));
        };
        needs.document = [&]() -> const vimbrel::Document& { return doc; };
        needs.ensure_upload_key = [] { return true; };
        // Turns a slide's address into a path on the disk: "vimbrel-storage:/vimbrel/rsc/a.jpg"
        // loses its prefix and becomes "vimbrel/rsc/a.jpg" under the private root. An address
        // without the prefix gives an empty path, meaning that there is no local file.
        needs.local_file = [&](const std::string& address) {
            const QString a = QString::fromStdString(address);
            const QString prefix = "vimbrel-storage:/";
            return a.startsWith(prefix)
                       ? s.storage.path(Storage::Root::Private, a.mid(prefix.size()))
                       : QString();
        };
        needs.open_url = [&](const QUrl& url) { s.opened.push_back(url); };
        online::Share share(s.context(), s.storage, needs);
        QWidget* page = s.page("share_pg_mc");
        share.build_page(page);
        auto* panel = new QWidget(&s.stage);
        share.build_panel(panel);

        share.CheckSlideshowShare();
        // Off before the first reply, so a second press cannot start another share; it comes back
        // on at the end, which the next line waits for.
        QVERIFY(!share.share_enabled());
        QTRY_VERIFY(share.share_enabled());
        QCOMPARE(saves, 1);
        QStringList seen;
        // Each request is reduced to its method and, for an upload, the value of its FType field,
        // so that one list shows both the order and the kinds.
        for (const auto& r : server.received) {
            QString line = QString::fromLatin1(r.method);
            for (const char* type : {"text", "image"})
                if (r.body.contains(QByteArray("name=\"FType\"\r\n\r\n") + type))
                    line += QString(" ") + type;
            if (r.method == "POST") QVERIFY(r.body.contains("name=\"Key\"\r\n\r\nk1"));
            seen << line;
        }
        // The order matters: both checks before the first upload, and the document ahead of the
        // picture.
        QCOMPARE(seen, QStringList({"GET", "GET", "POST text", "POST image"}));
        // The address uses the profile's email as a folder name, with the @ written as two
        // underscores, followed by the show's name as both folder and file.
        QCOMPARE(server.received[0].path,
                 QByteArray("/vimbrel/users/indexed/0/0/a__b.c/show/show.sho"));
        QVERIFY(!panel->isVisible());

        page->findChild<QPushButton*>("email_btn")->click();
        // Only the last two names are compared, as the share before it left handlers of its own in
        // the list.
        QCOMPARE(s.handlers.mid(s.handlers.size() - 2),
                 QStringList({"on_email_btn", "hideMsgbox"}));
        QCOMPARE(s.opened.size(), std::size_t(1));
        QCOMPARE(s.opened.back().scheme(), QString("mailto"));
    }
};

QTEST_MAIN(TestOnlineParts)
#include "test_online_parts.moc"
