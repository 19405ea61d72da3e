// The preview advert's web view as the editor sees it. Its Qt WebEngine side is a module of its
// own (libvimbrel_webview.so, ad_web_view_engine.cpp) that the editor loads at the first preview
// that shows the advert, so the editor starts without loading the web engine.
#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>

class QWidget;

namespace vimbrel::editor {

class AdWebView {
  public:
    // What the page does; every call comes on the GUI thread, after the call that caused it.
    struct Events {
        // The page's address changed (pages given as text report no change).
        std::function<void(const QUrl&)> location_changed;
        std::function<void(const QUrl&)> load_started;
        std::function<void(const QUrl&)> load_succeeded;
        // A load failed (not one replaced by a newer load), or the page's process ended.
        std::function<void(const QUrl&, const QString& error)> failed;
    };

    virtual ~AdWebView() = default;
    // The widget to place; it belongs to the view.
    virtual QWidget* widget() = 0;
    // Shows `html` as the page (no location change is reported for it).
    virtual void load_html(const QString& html) = 0;
    virtual void load_url(const QUrl& url) = 0;
    virtual QUrl location() const = 0;
    // Runs `script` in the page; `done` gets its result (also after the page has changed).
    virtual void run_script(const QString& script, std::function<void(const QVariant&)> done) = 0;
    // Stops reporting events (the view is being taken down).
    virtual void unbind() = 0;
};

// The module's one entry point: a view with `parent`, or null with the reason in `why`.
using MakeAdWebView = AdWebView* (*)(QWidget* parent, AdWebView::Events events, QString* why);
inline constexpr const char* MAKE_AD_WEB_VIEW = "vimbrel_make_ad_web_view";

}  // namespace vimbrel::editor
