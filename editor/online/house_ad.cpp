/*
 * Fetches a small XML advert and shows it in a banner that can be tapped, pressed from the
 * keyboard or closed. init_house_ad() builds the label and event handlers once and sends the
 * request; on_house_add_loaded() parses the answer, fits the text, shows the banner and arms it.
 * The handlers share house_ad_armed_: they act on presses and keys only while it is set, and a
 * click or a close clears it as the banner is hidden. The address is checked at the click and not
 * at loading, so an advert with an unusable one is still shown.
 */
#include "editor/online/house_ad.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QXmlStreamReader>
#include <stdexcept>

#include "editor/controls.h"
#include "editor/online/adverts.h"
#include "editor/online/event_tap.h"

namespace vimbrel::editor {

// Takes the first `text` and the first `url` directly under the root, whatever the root is called.
// An absent one leaves its field empty and is no error; malformed XML throws.
HouseAd parse_house_ad(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    HouseAd ad;
    // Flags rather than a test for empty fields: a first element that is empty still counts, and a
    // later one of the same name does not replace it.
    bool text_seen = false, url_seen = false;
    if (!reader.readNextStartElement()) {
        throw std::runtime_error("the house advert is no XML document: " +
                                 (reader.hasError() ? reader.errorString().toStdString()
                                                    : std::string("no root element")));
    }
    while (reader.readNextStartElement()) {
        const auto name = reader.name();
        if (name == QLatin1String("text") && !text_seen) {
            // Child elements add their words to the text; by default the reader would raise an
            // error on them.
            ad.text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            text_seen = true;
        } else if (name == QLatin1String("url") && !url_seen) {
            ad.url = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            url_seen = true;
        } else {
            // Without this the loop would step into the unknown element and could take a `text`
            // nested in it for the advert's own.
            reader.skipCurrentElement();
        }
    }
    // The rest of the document must read too: a cut or broken answer is no advert.
    while (!reader.atEnd()) reader.readNext();
    // The loops above end the same way on an error as on a proper end, so only this test tells
    // them apart.
    if (reader.hasError())
        throw std::runtime_error(
            "the house advert is no XML document: " + reader.errorString().toStdString() +
            " at line " + std::to_string(reader.lineNumber()));
    return ad;
}

// Lets through web addresses with a host only. A `mailto:` or `file:` address fails on its scheme,
// and an empty string is not valid. QUrl lowers the scheme's case, so "HTTP" passes too.
bool may_open_outside(const QUrl& url) {
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

namespace {

// The advert's text in the banner: the largest of a few sizes at which it fits whole, else the
// smallest with the words that fit and an ellipsis.
void fit_banner_text(QLabel* label, const QString& text) {
    const QRect box(0, 0, label->width(), label->height());
    QFont font = label->font();
    // Takes `font` by reference, so each call measures at the size set last.
    auto fits = [&](const QString& t) {
        return QFontMetrics(font).boundingRect(box, Qt::TextWordWrap, t).height() <= box.height();
    };
    for (int px = 12; px >= 8; --px) {
        font.setPixelSize(px);
        if (fits(text) || px == 8) break;
    }
    QString shown = text;
    // Drops the last word each round, or one character when no space is left, so it always ends.
    // "Buy now today" becomes "Buy now…", then "Buy…", then "Bu…". The search starts three from
    // the end to pass over the ellipsis and the character before it.
    while (!fits(shown) && shown.size() > 1) {
        const qsizetype cut = shown.lastIndexOf(' ', shown.size() - 3);
        shown = (cut > 0 ? text.left(cut) : shown.left(shown.size() - 2)) + QChar(0x2026);
    }
    label->setFont(font);
    label->setText(shown);
    // The whole text stays readable here when the banner shows it cut.
    label->setToolTip(text);
}

}  // namespace

namespace online {

void Adverts::show_banner(bool visible) {
    for (QWidget* w : {banner_, close_btn_})
        if (w) w->setVisible(visible);
}

void Adverts::init_house_ad() {
    c_.guard("init_house_ad", [this] {
        // The label marks the banner as set up: a second call skips this block, which would
        // otherwise install every handler twice, and only requests the advert again.
        if (banner_ && !banner_txt_) {
            QWidget* banner = banner_;
            auto* txt = new QLabel(banner);
            banner_txt_ = txt;
            txt->setObjectName("txt");
            txt->setGeometry(6, 2, banner->width() - 30, banner->height() - 4);
            txt->setTextFormat(Qt::PlainText);  // the service's text, never mark-up
            txt->setWordWrap(true);
            txt->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
            QFont font("Arial");
            font.setPixelSize(12);
            txt->setFont(font);
            QPalette colours = txt->palette();
            colours.setColor(QPalette::WindowText, QColor(0x1A2430));
            txt->setPalette(colours);
            // The label covers most of the banner; this lets presses on it reach the banner, where
            // the handlers are installed.
            txt->setAttribute(Qt::WA_TransparentForMouseEvents);
            banner->setCursor(Qt::PointingHandCursor);
            // The banner is no button: it takes the press itself while armed, or the stage's
            // graphics view, finding no taker, never brings it the release.
            new EventTap(banner, QEvent::MouseButtonPress, [this](QEvent* event) {
                return house_ad_armed_ &&
                       static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
            });
            new EventTap(banner, QEvent::MouseButtonRelease, [this, banner](QEvent* event) {
                if (!house_ad_armed_) return false;
                // Released off the banner: no tap, as with a button.
                const auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() != Qt::LeftButton ||
                    !banner->rect().contains(mouse->position().toPoint()))
                    return true;
                c_.guard("on_house_ad_clicked", [this] { on_house_ad_clicked(); });
                return true;
            });
            // From the keyboard too: Tab reaches the banner (tinted orange while it has the
            // focus), Enter or Space presses it.
            banner->setFocusPolicy(Qt::StrongFocus);
            // The tint needs set_fill(), so a banner that is no Panel goes without it. Both
            // handlers return false to let the widget handle the focus change as well.
            if (auto* panel = qobject_cast<Panel*>(banner)) {
                const QColor plain(255, 255, 255, 220), focused(255, 222, 160, 240);
                new EventTap(banner, QEvent::FocusIn, [panel, focused](QEvent*) {
                    panel->set_fill(focused);
                    return false;
                });
                new EventTap(banner, QEvent::FocusOut, [panel, plain](QEvent*) {
                    panel->set_fill(plain);
                    return false;
                });
            }
            // Other keys return false and go on to the banner, so Tab still moves the focus away.
            new EventTap(banner, QEvent::KeyPress, [this](QEvent* event) {
                const int key = static_cast<QKeyEvent*>(event)->key();
                if (!house_ad_armed_ ||
                    (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space))
                    return false;
                c_.guard("on_house_ad_clicked", [this] { on_house_ad_clicked(); });
                return true;
            });
        }
        // OnHouseError() gets failed requests only. An answer that arrives but does not parse
        // throws inside on_house_add_loaded().
        c_.network.get(QUrl(c_.settings.service_base + "/house/ad.php"), [this](const Reply& r) {
            if (r.ok)
                c_.guard("on_house_add_loaded", [&] { on_house_add_loaded(r.body); });
            else
                c_.guard("OnHouseError", [&] { OnHouseError(r.error_text); });
        });
    });
}

// Parsing comes first: if it throws, the stored advert, the banner and the armed flag stay as they
// were.
void Adverts::on_house_add_loaded(const QByteArray& text) {
    ad_xml_ = parse_house_ad(text);
    if (banner_txt_) fit_banner_text(banner_txt_, ad_xml_.text);
    show_banner(true);
    house_ad_armed_ = true;
}

void Adverts::OnHouseError(const QString& why) {
    c_.log("House advert not loaded: " + why);
}

// Hides and disarms before opening, so one loaded advert is acted on once, even when its address
// is refused.
void Adverts::on_house_ad_clicked() {
    show_banner(false);
    house_ad_armed_ = false;
    const QUrl url(ad_xml_.url);
    if (may_open_outside(url))
        needs_.open_url(url);
    else
        c_.log("House advert: not opened, not a web address: " + ad_xml_.url);
}

// Closing also disarms; the banner stays away until another advert is loaded.
void Adverts::on_close_ad_btn() {
    show_banner(false);
    house_ad_armed_ = false;
}

}  // namespace online

}  // namespace vimbrel::editor
