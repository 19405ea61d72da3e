#include "editor/online/share.h"

#include <QPushButton>

#include "editor/online/page_controls.h"
#include "editor/online/share_links.h"

namespace vimbrel::editor::online {

Share::Share(Context context, const Storage& storage, ShareNeeds needs, QObject* parent)
    : QObject(parent),
      c_(std::move(context)),
      needs_(std::move(needs)),
      upload_(std::make_unique<Upload>(c_, storage, needs_)) {}

Share::~Share() = default;

void Share::build_page(QWidget* page) {
    int y = 56;
    for (auto [button, name, label] : {std::tuple{&facebook_btn_, "facebook_btn", "Facebook"},
                                       {&twitter_btn_, "twitter_btn", "Twitter"},
                                       {&email_btn_, "email_btn", "E-mail"},
                                       {&other_btn_, "other_btn", "Link"},
                                       {&embed_btn_, "embed_btn", "Embed"}}) {
        *button = page_button(page, name, label, 20, y, 380, 50);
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
