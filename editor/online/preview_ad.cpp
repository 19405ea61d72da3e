// The preview advert: a web page in a strip of 820x120 at the top of the stage while a slideshow
// is previewed. Following it marks the slideshow (`showad` = "No") so its later previews show
// none. The web view is made at each preview start, from the web engine module loaded at the
// first one; when the engine cannot start here the preview goes on without the strip.
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QTimer>

#include "editor/online/ad_web_view.h"
#include "editor/online/adverts.h"
#include "editor/online/event_tap.h"
#include "editor/online/house_ad.h"

namespace vimbrel::editor::online {

namespace {

const char* const ADMOB_PAGE = "/vimbrel/admob/admob.html";
const char* const CANCEL_PAGE = "/vimbrel/admob/cancel.html";
const char* const BLACK_PAGE = "<html><body style=\"background-color:#000000\"></body></html>";
// A load that never ends stops counting as pending work after this long.
constexpr int LOAD_PENDING_MS = 25000;
// After a scripted tap, the page has this long to start the load the tap causes.
constexpr int TAP_PENDING_MS = 1000;

// The same page: scheme, host, port and path alike; query and fragment not compared.
bool same_page(const QUrl& a, const QUrl& b) {
    const auto cut = QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::NormalizePathSegments |
                     QUrl::StripTrailingSlash;
    return a.adjusted(cut) == b.adjusted(cut);
}

// The web engine module: next to the program when installed, else the build tree's.
MakeAdWebView engine_factory(QString* why) {
    static MakeAdWebView factory = nullptr;
    static QString error;
    static bool tried = false;
    if (!tried) {
        tried = true;
        QString path = QCoreApplication::applicationDirPath() + "/libvimbrel_webview.so";
        if (!QFileInfo(path).isFile()) path = QStringLiteral(VIMBREL_DEFAULT_WEBVIEW);
        QLibrary module(path);
        factory = reinterpret_cast<MakeAdWebView>(module.resolve(MAKE_AD_WEB_VIEW));
        if (!factory) error = module.errorString();
    }
    if (!factory && why) *why = error;
    return factory;
}

}  // namespace

AdWebView* Adverts::engine_web_view(QWidget* parent, AdWebView::Events events, QString* why) {
    MakeAdWebView factory = engine_factory(why);
    return factory ? factory(parent, std::move(events), why) : nullptr;
}

QRect Adverts::ad_strip_place() const {
    if (!overlay_view_) return adViewPort;
    return overlay_view_->mapFromScene(QRectF(adViewPort)).boundingRect();
}

void Adverts::set_overlay_view(QGraphicsView* view) {
    overlay_view_ = view;
    if (!view) return;
    // The view fits the stage to the window after its viewport's own resize: the strip follows.
    new EventTap(view->viewport(), QEvent::Resize, [this](QEvent*) {
        QTimer::singleShot(0, this, [this] {
            if (webView_) webView_->widget()->setGeometry(ad_strip_place());
        });
        return false;
    });
}

void Adverts::initAd() {
    if (!needs_.show_ad()) return;
    if (webView_) removeAd(false);  // at most one strip
    QWidget* parent = overlay_view_ ? overlay_view_->viewport() : stage_;
    const int serial = ++ad_serial_;
    // Reports of a strip already taken down are dropped.
    auto live = [this, serial] { return webView_ && serial == ad_serial_; };
    AdWebView::Events events;
    events.location_changed = [this, live](const QUrl& url) {
        if (live()) c_.guard("onWebViewLocChange", [&] { onWebViewLocChange(url); });
    };
    events.load_started = [this, live](const QUrl&) {
        if (!live()) return;
        ad_tap_mark_.release();
        hold_ad_load();
    };
    events.load_succeeded = [this, live](const QUrl&) {
        if (!live()) return;
        ad_load_mark_.release();
        if (ad_waiting_) c_.guard("addloaded", [this] { addloaded(); });
    };
    events.failed = [this, live](const QUrl& url, const QString& error) {
        if (live())
            c_.guard("onWebViewError", [&] { onWebViewError(url.toString() + ": " + error); });
    };
    QString why;
    AdWebView* view = make_web_view ? make_web_view(parent, std::move(events), &why) : nullptr;
    if (!view) {
        if (!web_view_refused_)
            c_.log("Preview advert: no web view, the preview goes on without it: " +
                   (why.isEmpty() ? QStringLiteral("none available") : why));
        web_view_refused_ = true;
        return;
    }
    if (!why.isEmpty() && !web_view_noted_) c_.log("Preview advert: " + why);
    web_view_noted_ = true;
    webView_.reset(view);
    QWidget* w = webView_->widget();
    w->setObjectName("ad_web_view");
    w->setGeometry(ad_strip_place());
    w->show();
    w->raise();
    webView_->load_html(BLACK_PAGE);
    hold_ad_load();
    webView_->load_url(QUrl(c_.settings.service_base + ADMOB_PAGE));
}

void Adverts::hold_ad_load() {
    ad_load_mark_ = c_.network.hold();
    // Only this load's mark: a later load has its own time.
    const int load = ++ad_loads_;
    QTimer::singleShot(LOAD_PENDING_MS, this, [this, load] {
        if (load == ad_loads_) ad_load_mark_.release();
    });
}

void Adverts::onWebViewLocChange(const QUrl& location) {
    if (same_page(location, QUrl(c_.settings.service_base + CANCEL_PAGE))) {
        removeAd(false);
        return;
    }
    if (same_page(location, QUrl(c_.settings.service_base + ADMOB_PAGE))) return;
    // The user has followed the advert: its page is opened outside once it has loaded.
    ad_waiting_ = true;
}

void Adverts::addloaded() {
    ad_waiting_ = false;
    const QUrl here = webView_->location();
    if (may_open_outside(here))
        needs_.open_url(here);
    else
        c_.log("Preview advert: not opened outside, not a web address: " + here.toString());
    removeAd(true);
}

void Adverts::onWebViewError(const QString& error) {
    c_.log("Preview advert: web view error: " + error);
    removeAd(false);
}

void Adverts::removeAd(bool done) {
    if (!webView_) return;
    if (done) needs_.mark_followed();
    ++ad_serial_;
    ad_waiting_ = false;
    ad_load_mark_.release();
    ad_tap_mark_.release();
    webView_->unbind();
    webView_->widget()->hide();
    // Released after the report that may have led here has returned.
    AdWebView* view = webView_.release();
    QTimer::singleShot(0, QCoreApplication::instance(), [view] { delete view; });
}

bool Adverts::follow_ad(const QString& selector, std::function<void(bool)> done) {
    if (!webView_) return false;
    // The selector goes to the page as a JSON string, never as script text.
    const QString literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact));
    const QString script =
        "(function (s) { var e = document.querySelector(s); if (!e) return "
        "false; e.click(); return true; })(" +
        literal + "[0])";
    ad_tap_mark_ = c_.network.hold();
    const int serial = ad_serial_;
    webView_->run_script(script, [this, serial, done](const QVariant& found) {
        if (serial == ad_serial_ && found.toBool())
            QTimer::singleShot(TAP_PENDING_MS, this, [this, serial] {
                if (serial == ad_serial_) ad_tap_mark_.release();
            });
        else if (serial == ad_serial_)
            ad_tap_mark_.release();
        if (done) done(found.toBool());
    });
    return true;
}

}  // namespace vimbrel::editor::online
