/*
 * Puts five link buttons on a page and leaves uploading to an Upload object. A press reads the
 * profile and the slideshow name at that moment, builds one address from them, hands it to
 * needs_.open_url and hides the message box.
 */
#include "editor/online/share.h"

#include <QPushButton>

#include "editor/online/page_controls.h"
#include "editor/online/share_links.h"

namespace vimbrel::editor::online {

// upload_ is built from the members c_ and needs_, as the parameters have been moved from by then.
// The class must keep declaring both before upload_.
Share::Share(Context context, const Storage& storage, ShareNeeds needs, QObject* parent)
    : QObject(parent),
      c_(std::move(context)),
      needs_(std::move(needs)),
      upload_(std::make_unique<Upload>(c_, storage, needs_)) {}

Share::~Share() = default;

void Share::build_page(QWidget* page) {
    const struct {
        QPushButton** button;
        const char *name, *label, *handler_name;
        void (Share::*handler)();
    } buttons[] = {
        {&facebook_btn_, "facebook_btn", "Facebook", "on_facebook_btn", &Share::on_facebook_btn},
        {&twitter_btn_, "twitter_btn", "Twitter", "on_twitter_btn", &Share::on_twitter_btn},
        {&email_btn_, "email_btn", "E-mail", "on_email_btn", &Share::on_email_btn},
        {&other_btn_, "other_btn", "Link", "on_other_btn", &Share::on_other_btn},
        {&embed_btn_, "embed_btn", "Embed", "on_embed_btn", &Share::on_embed_btn},
    };
    int y = 56;
    for (const auto& b : buttons) {
        *b.button = page_button(page, b.name, b.label, 20, y, 380, 50);
        // Name and handler are copied into the lambda, because the table is local and gone when a
        // click comes.
        connect(*b.button, &QPushButton::clicked, this,
                [this, name = b.handler_name, handler = b.handler] {
                    c_.guard(name, [this, handler] { (this->*handler)(); });
                });
        // Buttons are 50 high, so a step of 62 leaves a gap of 12: they start at 56, 118, 180, 242
        // and 304.
        y += 62;
    }
}

void Share::build_panel(QWidget* panel) {
    upload_->build_panel(panel);
}

void Share::open(const QUrl& link) {
    needs_.open_url(link);
    c_.hideMsgbox();
}

namespace {

ShareValues values(const ShareNeeds& needs) {
    const User who = needs.profile();
    return ShareValues::of(who.email, who.name, needs.slideshow_name());
}

}  // namespace

void Share::on_facebook_btn() {
    open(facebook_link(c_.settings, values(needs_)));
}

void Share::on_twitter_btn() {
    open(twitter_link(c_.settings, values(needs_)));
}

void Share::on_email_btn() {
    open(email_link(c_.settings, values(needs_)));
}

void Share::on_other_btn() {
    open(other_link(c_.settings, values(needs_)));
}

void Share::on_embed_btn() {
    open(embed_link(c_.settings, values(needs_)));
}

}  // namespace vimbrel::editor::online
