// The preview advert's decisions, with a web view played by the test: which locations close the
// strip, which count as followed, what is opened outside and when the slideshow is marked.
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QWidget>

#include "editor/online/ad_web_view.h"
#include "editor/online/adverts.h"
#include "editor/stage_scene.h"
#include "editor_rig.h"

using vimbrel::editor::AdWebView;

namespace {

// A web view that does what the test says and remembers what it was asked.
struct FakeView : AdWebView {
    explicit FakeView(QWidget* parent, Events e) : events(std::move(e)), w(new QWidget(parent)) {}
    ~FakeView() override { delete w.data(); }
    QWidget* widget() override { return w; }
    void load_html(const QString& html) override { loaded << "html:" + html; }
    void load_url(const QUrl& url) override {
        loaded << url.toString();
        here = url;
    }
    QUrl location() const override { return here; }
    void run_script(const QString&, std::function<void(const QVariant&)> done) override {
        done(false);
    }
    void unbind() override { bound = false; }

    // The page goes to `url` and finishes (or fails) its load.
    void go(const QString& url, bool loads = true) {
        here = QUrl(url);
        if (!bound) return;
        events.location_changed(here);
        if (!bound) return;
        events.load_started(here);
        if (!bound) return;
        if (loads)
            events.load_succeeded(here);
        else
            events.failed(here, "connection refused");
    }

    Events events;
    QPointer<QWidget> w;
    QStringList loaded;
    QUrl here;
    bool bound = true;
};

}  // namespace

class TestPreviewAdvert : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorRig> rig_;
    QPointer<QWidget> view_widget_;
    FakeView* view_ = nullptr;  // the strip open now; the editor owns it
    int made_ = 0;
    QString base_;

    void preview() {
        view_ = nullptr;
        QVERIFY(rig_->click("all_icons_mc.preview_btn"));
        rig_->wait(0.5);
    }
    void end_preview() {
        rig_->key(Qt::Key_Escape);
        rig_->wait(0.5);
        QCoreApplication::processEvents();  // the strip is released after its report
        QVERIFY(!rig_->editor->preview_playing());
    }
    QString document() const { return QString::fromStdString(rig_->editor->savedXML.to_string()); }

  private slots:
    void init() {
        rig_ = std::make_unique<EditorRig>();
        made_ = 0;
        rig_->before_init = [this](vimbrel::editor::EditorMain& e) {
            base_ = e.settings().service_base;
            e.adverts().make_web_view = [this](QWidget* parent, AdWebView::Events events,
                                               QString*) {
                ++made_;
                view_ = new FakeView(parent, std::move(events));
                return view_;
            };
        };
        rig_->write_profile();
        rig_->start();
        const QString picture = rig_->dir.filePath("p.png");
        QImage(320, 200, QImage::Format_RGB32).save(picture);
        rig_->editor->drop_files({picture});
        rig_->editor->host().wait_for_loads();
        QCoreApplication::processEvents();
    }
    void cleanup() { rig_.reset(); }

    // The strip shows the black page first, then the service's advert; its own page, also with
    // a query or fragment, changes nothing.
    void the_strip_opens_on_the_advert_page() {
        preview();
        QVERIFY(view_);
        QCOMPARE(view_->loaded.size(), 2);
        QVERIFY(view_->loaded[0].startsWith("html:") && view_->loaded[0].contains("#000000"));
        QCOMPARE(view_->loaded[1], base_ + "/vimbrel/admob/admob.html");
        QCOMPARE(view_->w->geometry(), QRect(0, 0, 820, 120));
        QVERIFY(view_->w->isVisible());
        view_->go(base_ + "/vimbrel/admob/admob.html?slot=2#top");
        QVERIFY(rig_->editor->preview_ad_open());
        QVERIFY(rig_->opened.empty());
        end_preview();
        QVERIFY(!rig_->editor->preview_ad_open());
        QVERIFY(!document().contains("showad"));
    }

    // In the window the strip stands on the view's viewport, scaled as the stage is, and
    // follows a resize.
    void the_strip_follows_the_window() {
        vimbrel::editor::StageScene scene(rig_->editor->stage(), rig_->editor->stage_widget());
        vimbrel::editor::EditorView view(&scene);
        rig_->editor->set_overlay_view(&view);
        view.resize(1600, 960);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        preview();
        QVERIFY(view_);
        QCOMPARE(view_->w->parentWidget(), view.viewport());
        // Where the view draws the stage's top 820x120 (it fits the stage with a small margin).
        auto strip = [&] { return view.mapFromScene(QRectF(0, 0, 820, 120)).boundingRect(); };
        QCOMPARE(view_->w->geometry(), strip());
        QVERIFY(view_->w->width() > 1600 && view_->w->height() > 230);
        view.resize(800, 480);
        QTRY_COMPARE(view_->w->geometry(), strip());
        QVERIFY(view_->w->width() < 830 && view_->w->height() < 125);
        end_preview();
        rig_->editor->set_overlay_view(nullptr);
    }

    void where_the_page_goes_data() {
        QTest::addColumn<QStringList>("pages");  // "!" in front: that load fails
        QTest::addColumn<bool>("marked");
        QTest::addColumn<QString>("opened");  // "" for nothing
        QTest::newRow("cancel page") << QStringList{"/vimbrel/admob/cancel.html"} << false << "";
        QTest::newRow("followed, through a redirect")
            << QStringList{"/vimbrel/go?to=1", "/vimbrel"} << true << "/vimbrel";
        QTest::newRow("followed page fails to load")
            << QStringList{"!/vimbrel/gone"} << false << "";
        QTest::newRow("followed to an address no browser may get")
            << QStringList{"file:///etc/passwd"} << true << "";
        QTest::newRow("the advert page fails")
            << QStringList{"!/vimbrel/admob/admob.html"} << false << "";
    }

    // Cancel closes without a mark; a page followed to its end is opened outside (web
    // addresses only) and marks the slideshow, saved under its name; a failed load closes the
    // strip without a mark. The preview plays on meanwhile.
    void where_the_page_goes() {
        QFETCH(QStringList, pages);
        QFETCH(bool, marked);
        QFETCH(QString, opened);
        preview();
        QVERIFY(view_);
        FakeView* view = view_;
        const std::size_t messages = rig_->messages.size();
        for (qsizetype i = 0; i < pages.size(); ++i) {
            QString page = pages[i];
            const bool fails = page.startsWith('!');
            if (fails) page.remove(0, 1);
            if (page.startsWith('/')) page = base_ + page;
            // A redirect's first steps change the location without finishing a load.
            if (i == pages.size() - 1)
                view->go(page, !fails);
            else
                view->events.location_changed(QUrl(page));
        }
        QCoreApplication::processEvents();
        QVERIFY(!rig_->editor->preview_ad_open());
        QVERIFY(rig_->editor->preview_playing());
        QCOMPARE(rig_->opened.size(), std::size_t(opened.isEmpty() ? 0 : 1));
        if (!opened.isEmpty()) QCOMPARE(rig_->opened[0], QUrl(base_ + opened));
        QCOMPARE(document().startsWith("<vimbrel showad=\"No\">"), marked);
        const QString name = rig_->as<QLineEdit>("filename_txt")->text();
        QCOMPARE(QFile::exists(rig_->vimbrel_file(name + ".sho")), marked);
        QCOMPARE(rig_->messages.size(), messages);  // saved silently
        end_preview();

        // The next preview shows the strip unless the slideshow was marked.
        preview();
        QCOMPARE(made_, marked ? 1 : 2);
        end_preview();
    }
};

QTEST_MAIN(TestPreviewAdvert)
#include "test_preview_advert.moc"
