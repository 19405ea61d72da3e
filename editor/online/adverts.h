// The adverts: the house banner on the main screen (its text from the service's "/house/ad.php",
// asked for once at start-up; a tap opens its address in the system browser), and the preview
// advert, a web page in a strip of 820x120 at the top of the stage while a slideshow is
// previewed. Following the preview advert marks the slideshow so its later previews show none.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <functional>
#include <memory>

#include "editor/online/ad_web_view.h"
#include "editor/online/context.h"
#include "editor/online/house_ad.h"
#include "editor/online/network_client.h"

class QGraphicsView;
class QLabel;

namespace vimbrel::editor::online {

class Adverts : public QObject {
    Q_OBJECT
  public:
    static constexpr QRect adViewPort{0, 0, 820, 120};  // the preview advert's strip

    // What the adverts ask of the editor.
    struct Needs {
        // Opens an address outside the app.
        std::function<void(const QUrl&)> open_url;
        // Whether the open slideshow still shows the preview advert.
        std::function<bool()> show_ad;
        // Marks the open slideshow as having followed its advert and saves it silently.
        std::function<void()> mark_followed;
    };

    // The strip stands on `stage` unless a view of the stage is set (set_overlay_view).
    Adverts(Context context, Needs needs, QWidget* stage, QObject* parent = nullptr);
    ~Adverts() override;
    // Takes the preview advert's strip down at once, without reports (the editor's end).
    void close_view() { webView_.reset(); }

    // The banner panel and its close button, made with the main screen; the banner's text
    // label is added at init_house_ad.
    void set_banner(QWidget* banner, QWidget* close_btn);

    // --- the house banner (house_ad.cpp) --------------------------------------------------
    void init_house_ad();
    void on_house_add_loaded(const QByteArray& text);
    void OnHouseError(const QString& why);
    void on_house_ad_clicked();
    void on_close_ad_btn();

    // --- the preview advert (preview_ad.cpp) ----------------------------------------------
    // Makes the preview advert's web view (default: the web engine module's); null, with the
    // reason in the last argument, when there can be none.
    std::function<AdWebView*(QWidget*, AdWebView::Events, QString*)> make_web_view;
    static AdWebView* engine_web_view(QWidget* parent, AdWebView::Events events, QString* why);
    // The window's view of the stage: the strip stands on its viewport, above the engine's
    // drawing (without one, on the stage of controls).
    void set_overlay_view(QGraphicsView* view);
    void initAd();
    void onWebViewLocChange(const QUrl& location);
    void addloaded();
    void onWebViewError(const QString& error);
    void removeAd(bool done = true);
    // A tap on the element of the advert page that `selector` names, by the page's own script;
    // false when no advert is open. `done` says whether the element was there.
    bool follow_ad(const QString& selector, std::function<void(bool found)> done);
    bool preview_ad_open() const { return webView_ != nullptr; }

    // {house_visible, house_text, preview_open, preview_url}
    QJsonObject state() const;
    const HouseAd& ad_xml() const { return ad_xml_; }

  private:
    void show_banner(bool visible);
    QRect ad_strip_place() const;
    void hold_ad_load();

    Context c_;
    Needs needs_;
    QWidget* stage_;
    // The banner takes taps once shown.
    QWidget* banner_ = nullptr;
    QWidget* close_btn_ = nullptr;
    QLabel* banner_txt_ = nullptr;
    HouseAd ad_xml_;
    bool house_ad_armed_ = false;
    // The strip while it is open, the view it stands on, its reports' number (a newer strip
    // drops the older's), the followed page awaited, the loads and taps pending.
    std::unique_ptr<AdWebView> webView_;
    QPointer<QGraphicsView> overlay_view_;
    bool ad_waiting_ = false;
    bool web_view_refused_ = false, web_view_noted_ = false;
    int ad_serial_ = 0, ad_loads_ = 0;
    NetworkClient::Hold ad_load_mark_, ad_tap_mark_;
};

}  // namespace vimbrel::editor::online
