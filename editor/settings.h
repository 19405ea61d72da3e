// The settings the product leaves open, in one place with their defaults. The service's base
// address can be given on the command line (--service URL); the others follow from it or are
// fixed here.
#pragma once

#include <QString>

#include "common/service_contract.h"

namespace vimbrel::editor {

struct EditorSettings {
    // The maker's web service (uploads, catalogue, reports, adverts, the product page): the
    // local vimbrel-service that `make run` starts, unless --service names another.
    QString service_base = QString::fromLatin1(vimbrel::LOCAL_SERVICE_BASE.data(),
                                               qsizetype(vimbrel::LOCAL_SERVICE_BASE.size()));
    // About's developer credit line; the web page shown there is the product page below.
    QString credit_line = QStringLiteral("Made by the Vimbrel developers");
    // Separator token of the share links, the one the service splits them on.
    QString magic_word =
        QString::fromLatin1(vimbrel::MAGIC_WORD.data(), qsizetype(vimbrel::MAGIC_WORD.size()));
    QString facebook_host = QStringLiteral("www.facebook.com");
    QString twitter_host = QStringLiteral("twitter.com");
    // Facebook's app address, where the Facebook link's inner page lives.
    QString facebook_app = QStringLiteral("https://apps.facebook.com");

    // The product's page on the service.
    QString website() const { return service_base + QStringLiteral("/vimbrel"); }
};

}  // namespace vimbrel::editor
