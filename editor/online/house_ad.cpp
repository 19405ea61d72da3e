#include "editor/online/house_ad.h"

#include <QAbstractButton>
#include <QLabel>
#include <QXmlStreamReader>
#include <stdexcept>

#include "editor/editor_main.h"
#include "editor/online/event_tap.h"

namespace vimbrel::editor {

HouseAd parse_house_ad(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    HouseAd ad;
    bool text_seen = false, url_seen = false;
    if (!reader.readNextStartElement()) {
        throw std::runtime_error("the house advert is no XML document: " +
                                 (reader.hasError() ? reader.errorString().toStdString()
                                                    : std::string("no root element")));
    }
    while (reader.readNextStartElement()) {
        const auto name = reader.name();
        if (name == QLatin1String("text") && !text_seen) {
            ad.text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            text_seen = true;
        } else if (name == QLatin1String("url") && !url_seen) {
            ad.url = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            url_seen = true;
        } else {
            reader.skipCurrentElement();
        }
    }
    // The rest of the document must read too: a cut or broken answer is no advert.
    while (!reader.atEnd()) reader.readNext();
    if (reader.hasError())
        throw std::runtime_error(
            "the house advert is no XML document: " + reader.errorString().toStdString() +
            " at line " + std::to_string(reader.lineNumber()));
    return ad;
}

bool may_open_outside(const QUrl& url) {
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

namespace {

void show_banner(EditorMain& editor, bool visible) {
    for (const char* name : {"all_icons_mc.house_ad", "all_icons_mc.close_ad_btn"})
        if (QWidget* w = editor.control(name)) w->setVisible(visible);
}

}  // namespace

void EditorMain::init_house_ad() {
    guard("init_house_ad", [this] {
        QWidget* banner = control("all_icons_mc.house_ad");
        if (banner && !banner->findChild<QLabel*>("txt")) {
            auto* txt = new QLabel(banner);
            txt->setObjectName("txt");
            txt->setGeometry(6, 2, banner->width() - 30, banner->height() - 4);
            txt->setTextFormat(Qt::PlainText);  // the service's text, never mark-up
            txt->setWordWrap(true);
            txt->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
            txt->setStyleSheet("color: #1A2430; font-family: Arial; font-size: 11px;");
            txt->setAttribute(Qt::WA_TransparentForMouseEvents);
            banner->setCursor(Qt::PointingHandCursor);
            new EventTap(banner, QEvent::MouseButtonRelease, [this] {
                if (!house_ad_armed_) return false;
                guard("on_house_ad_clicked", [this] { on_house_ad_clicked(); });
                return true;
            });
        }
        network().get(QUrl(settings_.service_base + "/house/ad.php"),
                      [this](const online::Reply& r) {
                          if (r.ok)
                              guard("on_house_add_loaded", [&] { on_house_add_loaded(r.body); });
                          else
                              guard("OnHouseError", [&] { OnHouseError(r.error_text); });
                      });
    });
}

void EditorMain::on_house_add_loaded(const QByteArray& text) {
    ad_xml = parse_house_ad(text);
    if (auto* label = ctl<QLabel>("all_icons_mc.house_ad.txt")) label->setText(ad_xml.text);
    show_banner(*this, true);
    house_ad_armed_ = true;
}

void EditorMain::OnHouseError(const QString& why) {
    log("House advert not loaded: " + why);
}

void EditorMain::on_house_ad_clicked() {
    show_banner(*this, false);
    house_ad_armed_ = false;
    const QUrl url(ad_xml.url);
    if (may_open_outside(url))
        open_url(url);
    else
        log("House advert: not opened, not a web address: " + ad_xml.url);
}

void EditorMain::on_close_ad_btn() {
    show_banner(*this, false);
    house_ad_armed_ = false;
}

}  // namespace vimbrel::editor
