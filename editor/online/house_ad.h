// The house advert: a text banner on the main screen from the service's "/house/ad.php", asked
// for once at start-up; a tap opens its address in the system browser.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace vimbrel::editor {

struct HouseAd {
    QString text, url;  // the root's `text` and `url` children; empty when absent
};

// Reads the advert's XML (the root's name is not read); throws std::runtime_error when the
// answer is no XML document.
HouseAd parse_house_ad(const QByteArray& xml);

// Whether an address from outside may be opened in the system browser: http and https only,
// with a host (never javascript:, file:, data: or a program's own scheme).
bool may_open_outside(const QUrl& url);

}  // namespace vimbrel::editor
