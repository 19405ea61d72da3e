// The preview advert's web view on Qt WebEngine, built as the module libvimbrel_webview.so.
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPointer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "editor/online/ad_web_view.h"

namespace vimbrel::editor {

namespace {

// A page whose links that ask for a new window open in the strip itself, as a tap on a link
// in a phone's web view does.
class StripPage : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;

  protected:
    QWebEnginePage* createWindow(WebWindowType) override { return this; }
};

class EngineAdView : public AdWebView {
  public:
    EngineAdView(QWidget* parent, Events events) : events_(std::move(events)) {
        view_ = new QWebEngineView(parent);
        auto* page = new StripPage(view_);
        page->setBackgroundColor(Qt::black);
        view_->setPage(page);
        view_->setContextMenuPolicy(Qt::NoContextMenu);
        QObject::connect(view_, &QWebEngineView::urlChanged, view_, [this](const QUrl& url) {
            if (bound_ && events_.location_changed && !url.isEmpty() &&
                url.scheme() != QLatin1String("data") && url != QUrl("about:blank"))
                events_.location_changed(url);
        });
        QObject::connect(page, &QWebEnginePage::loadingChanged, view_,
                         [this](const QWebEngineLoadingInfo& info) { loading_changed(info); });
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, view_,
                         [this](QWebEnginePage::RenderProcessTerminationStatus, int code) {
                             if (bound_ && events_.failed)
                                 events_.failed(view_->url(), QStringLiteral("the page's process "
                                                                             "ended (code %1)")
                                                                  .arg(code));
                         });
    }
    ~EngineAdView() override {
        bound_ = false;
        delete view_.data();  // already gone when its parent went first
    }

    QWidget* widget() override { return view_.data(); }
    void load_html(const QString& html) override { view_->setHtml(html); }
    void load_url(const QUrl& url) override { view_->load(url); }
    QUrl location() const override { return view_->url(); }
    void run_script(const QString& script, std::function<void(const QVariant&)> done) override {
        view_->page()->runJavaScript(script, [done](const QVariant& v) {
            if (done) done(v);
        });
    }
    void unbind() override { bound_ = false; }

  private:
    void loading_changed(const QWebEngineLoadingInfo& info) {
        if (!bound_) return;
        // The page given as text is no location of its own.
        if (info.url().scheme() == QLatin1String("data")) return;
        switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus:
                if (events_.load_started) events_.load_started(info.url());
                break;
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                if (events_.load_succeeded) events_.load_succeeded(info.url());
                break;
            case QWebEngineLoadingInfo::LoadStoppedStatus:
                break;  // replaced by a newer load
            case QWebEngineLoadingInfo::LoadFailedStatus:
                if (events_.failed)
                    events_.failed(info.url(),
                                   info.errorString().isEmpty()
                                       ? QStringLiteral("error %1").arg(info.errorCode())
                                       : info.errorString());
                break;
        }
    }

    Events events_;
    QPointer<QWebEngineView> view_;
    bool bound_ = true;
};

QString read_line(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readLine()).trimmed();
}

bool sandbox_off() {
    return qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
           qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS")
               .contains(QLatin1String("--no-sandbox"));
}

// Why the web engine cannot start here, or empty. Chromium ends the whole process instead of
// failing when these are missing, so they are checked before the first view is made.
QString cannot_start() {
    // Without shared contexts the engine crashes at its first view.
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts))
        return QStringLiteral(
            "the program did not set Qt::AA_ShareOpenGLContexts before it started");
    QString process = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (process.isEmpty())
        process = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) +
                  QStringLiteral("/QtWebEngineProcess");
    if (!QFileInfo(process).isExecutable())
        return QStringLiteral("the web engine's process %1 is missing").arg(process);
    if (!sandbox_off() && geteuid() != 0 &&
        (read_line("/proc/sys/kernel/unprivileged_userns_clone") == QLatin1String("0") ||
         read_line("/proc/sys/user/max_user_namespaces") == QLatin1String("0")))
        return QStringLiteral("the system gives no user namespaces for the web engine's sandbox");
    return {};
}

}  // namespace

}  // namespace vimbrel::editor

// A view, or null with the reason in `why`; a view with a note in `why` when the engine had to
// be started in a way worth a line in the log.
extern "C" __attribute__((visibility("default"))) vimbrel::editor::AdWebView*
vimbrel_make_ad_web_view(QWidget* parent, vimbrel::editor::AdWebView::Events events, QString* why) {
    using namespace vimbrel::editor;
    static const QString refused = cannot_start();
    if (!refused.isEmpty()) {
        if (why) *why = refused;
        return nullptr;
    }
    // Chromium refuses to run as root inside its sandbox; only then is it switched off.
    static bool as_root = false;
    if (!as_root && geteuid() == 0 && !sandbox_off()) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        as_root = true;
    }
    if (as_root && why)
        *why = QStringLiteral("running as root: the web view runs without its sandbox");
    return new EngineAdView(parent, std::move(events));
}
