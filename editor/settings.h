// The settings the product leaves open, in one place with their defaults. The service's base
// address can be given on the command line (--service URL); the others follow from it or are
// fixed here.
#pragma once

#include <QString>

namespace vimbrel::editor {

struct EditorSettings {
    // The maker's web service (uploads, catalogue, reports, adverts, the product page).
    QString service_base = QStringLiteral("http://localhost:8080");
    // About's developer credit line; the web page shown there is the product page below.
    QString credit_line = QStringLiteral("Made by the Vimbrel developers");
    // Separator token of the share links.
    QString magic_word = QStringLiteral("_vb_");
    QString facebook_host = QStringLiteral("www.facebook.com");
    QString twitter_host = QStringLiteral("twitter.com");

    // The product's page on the service.
    QString website() const { return service_base + QStringLiteral("/vimbrel"); }
};

}  // namespace vimbrel::editor
