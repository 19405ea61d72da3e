// The online parts inside the editor: what each is given, and the handlers the editor keeps by
// the product's names, each a forward into its part.
#include "editor/editor_main.h"
#include "editor/message_box.h"
#include "editor/online/adverts.h"
#include "editor/online/downloads.h"
#include "editor/online/reports.h"
#include "editor/online/share.h"

namespace vimbrel::editor {

// Wires the editor to its four online parts: each gets the shared context plus callbacks into the
// editor, and the handlers below pass calls on to them. It needs network_ and msg_ set, as both
// are dereferenced here, and it must run before any of those handlers, which use the part pointers
// unchecked.
void EditorMain::make_online_parts() {
    const online::Context context{
        *network_,
        settings_,
        *msg_,
        [this](const char* name, const std::function<void()>& fn) { guard(name, fn); },
        [this](const QString& text) { log(text); },
        [this](const QWidget* w) { return seen(w); },
        [this] { CancelExtraPage(); }};
    // Reads the user's data afresh on each call, so a part sees a name or key changed after
    // start-up. Copied, not moved, into reports and share, because both need it.
    auto profile = [this] {
        return online::User{user_xml().name, user_xml().email, user_xml().key};
    };

    online::Downloads::Needs downloads;
    downloads.install_template = [this](const QString& file, vimbrel::Document doc) {
        install_template_file(file, std::move(doc));
    };
    downloads.open_template = [this] { OpenTemplate(); };
    downloads.format_list = &EditorMain::FormatCombobox;
    downloads_ = std::make_unique<online::Downloads>(context, storage_, std::move(downloads));

    reports_ = std::make_unique<online::Reports>(context, profile);

    online::Adverts::Needs adverts;
    adverts.open_url = [this](const QUrl& url) { open_url(url); };
    // Only the exact value "No" turns the preview advert off; any other value leaves it on.
    adverts.show_ad = [this] { return savedXML.root_attr("showad") != "No"; };
    // Reached through removeAd(true). The attribute is set before the save, so the file on disk
    // carries it and later previews of the slideshow skip the strip.
    adverts.mark_followed = [this] {
        savedXML.set_root_attr("showad", "No");
        saveXMLFile(slideshow_name(), false, true);
    };
    adverts_ = std::make_unique<online::Adverts>(context, std::move(adverts), stage_widget_);

    online::ShareNeeds share;
    share.profile = profile;
    share.show_register_panel = [this] { show_register_panel(); };
    share.slideshow_name = [this] { return slideshow_name(); };
    share.save_silently = [this] { return saveXMLFile(slideshow_name(), false, true); };
    // The explicit return type matters: without it the lambda would return a copy of the whole
    // document.
    share.document = [this]() -> const vimbrel::Document& { return savedXML; };
    share.ensure_upload_key = [this] { return ensure_upload_key(); };
    // An address that does not resolve gives an empty string.
    share.local_file = [this](const std::string& address) {
        const tavik::qt::ResolvedAddress where = host_.resolve(address);
        return where.ok() ? where.local_file : QString();
    };
    share.open_url = [this](const QUrl& url) { open_url(url); };
    share_ = std::make_unique<online::Share>(context, storage_, std::move(share));
}

// --- downloads --------------------------------------------------------------------------------

void EditorMain::LoadDownloadXML() {
    downloads_->LoadDownloadXML();
}

void EditorMain::StartDownload() {
    downloads_->StartDownload();
}

void EditorMain::CancelDownload() {
    downloads_->CancelDownload();
}

// --- problem reports --------------------------------------------------------------------------

void EditorMain::InitCapabilities() {
    reports_->InitCapabilities();
}

void EditorMain::SubmitBug() {
    reports_->SubmitBug();
}

// --- share ------------------------------------------------------------------------------------

void EditorMain::CheckSlideshowShare() {
    share_->CheckSlideshowShare();
}

void EditorMain::CancelUpload() {
    share_->CancelUpload();
}

void EditorMain::on_facebook_btn() {
    share_->on_facebook_btn();
}

void EditorMain::on_twitter_btn() {
    share_->on_twitter_btn();
}

void EditorMain::on_email_btn() {
    share_->on_email_btn();
}

void EditorMain::on_other_btn() {
    share_->on_other_btn();
}

void EditorMain::on_embed_btn() {
    share_->on_embed_btn();
}

void EditorMain::OnCopyTestURL() {
    hideMsgbox();
}

// --- adverts ----------------------------------------------------------------------------------

void EditorMain::init_house_ad() {
    adverts_->init_house_ad();
}

void EditorMain::on_close_ad_btn() {
    adverts_->on_close_ad_btn();
}

// Call this before initAd(), which picks the strip's parent when it runs: the view's viewport, or
// the stage widget when the view is null.
void EditorMain::set_overlay_view(QGraphicsView* view) {
    adverts_->set_overlay_view(view);
}

void EditorMain::initAd() {
    adverts_->initAd();
}

// With done true the slideshow is marked as followed before the strip goes. Without an open strip
// nothing happens, not even the marking.
void EditorMain::removeAd(bool done) {
    adverts_->removeAd(done);
}

// Closing the preview does not count as following the advert, so the next preview may show it
// again.
void EditorMain::on_preview_closed() {
    adverts_->removeAd(false);
}

// False means no strip is open, and done is then never called. True means only that the script was
// handed to the page; done later receives whether the selector matched an element.
bool EditorMain::follow_ad(const QString& selector, std::function<void(bool)> done) {
    return adverts_->follow_ad(selector, std::move(done));
}

bool EditorMain::preview_ad_open() const {
    return adverts_->preview_ad_open();
}

}  // namespace vimbrel::editor
