// The adverts part: what it is given and what the actions script's `state` tells of it. The
// banner's handlers are in house_ad.cpp, the preview advert's in preview_ad.cpp.
#include "editor/online/adverts.h"

namespace vimbrel::editor::online {

Adverts::Adverts(Context context, Needs needs, QWidget* stage, QObject* parent)
    : QObject(parent),
      make_web_view(&Adverts::engine_web_view),
      c_(std::move(context)),
      needs_(std::move(needs)),
      stage_(stage) {}

Adverts::~Adverts() {
    webView_.reset();
}

void Adverts::set_banner(QWidget* banner, QWidget* close_btn) {
    banner_ = banner;
    close_btn_ = close_btn;
}

QJsonObject Adverts::state() const {
    QJsonObject ad;
    ad["house_visible"] = banner_ && !banner_->isHidden();
    ad["house_text"] = ad_xml_.text;  // whole, also when the banner shows it cut short
    ad["preview_open"] = webView_ != nullptr;
    ad["preview_url"] = webView_ ? webView_->location().toString() : QString();
    return ad;
}

}  // namespace vimbrel::editor::online
