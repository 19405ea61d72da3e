// The download's requests to the service, on the editor's shared network client: the catalogue
// as text, and each file streamed into its DownloadFile as it arrives.
#include <QUrl>

#include "editor/online/download_state.h"
#include "editor/online/downloads.h"
#include "editor/online/network_client.h"

namespace vimbrel::editor::online {

namespace {

// What the log names a failure by: the HTTP status, else the network error's code and text.
QString failure_code(const Reply& r) {
    if (r.status && r.error == QNetworkReply::NoError) return QString::number(r.status);
    return QString::number(int(r.error)) + " " + r.error_text;
}

}  // namespace

void Downloads::fetch_catalogue() {
    const QUrl url(c_.settings.service_base + "/vimbrel/download/download.xml");
    auto text = std::make_shared<QByteArray>();
    c_.network.get_streamed(
        url,
        [text](const QByteArray& bytes, QString* why) {
            if (text->size() + bytes.size() > DownloadState::CATALOGUE_LIMIT) {
                *why = "the catalogue is larger than 16 MiB";
                return false;
            }
            text->append(bytes);
            return true;
        },
        [this, text](const Reply& r) {
            c_.guard("DownloadXMLURLLoaded", [&] {
                if (r.ok)
                    DownloadXMLURLLoaded(*text);
                else
                    DownloadXMLError(failure_code(r));
            });
        });
}

void Downloads::fetch_download_file(const QString& address, const QString& label,
                                    const QString& target, qint64 limit, Arrived arrived) {
    auto file = std::make_unique<DownloadFile>(limit);
    QString error;
    if (!file->open(target, &error)) throw std::runtime_error(error.toStdString());
    DownloadFile* sink = file.get();
    download_->file = std::move(file);
    download_->file_label = label;
    const int serial = ++download_->serial;
    // Every callback checks that its download is still the one running: a report queued before
    // an end is dropped.
    auto current = [this, serial] { return download_->serial == serial; };
    auto request = c_.network.get_streamed(
        QUrl(c_.settings.service_base + address),
        [sink](const QByteArray& bytes, QString* why) { return sink->append(bytes, why); },
        [this, current, arrived](const Reply& r) {
            if (!current()) return;
            download_->abort = {};
            const char* name = arrived == &Downloads::ItemDownloaded    ? "ItemDownloaded"
                               : arrived == &Downloads::ImageDownloaded ? "ImageDownloaded"
                                                                        : "SoundDownloaded";
            c_.guard(name, [&] {
                // A cancel pressed after the last progress report still counts, also when the
                // file then failed: a cancelled download ends without a message.
                if (download_canceled_) {
                    c_.log("DownloadProgress:: cancelled");
                    end_download();
                    return;
                }
                if (!r.ok && r.error == QNetworkReply::OperationCanceledError && !r.stalled) {
                    // Stopped here: the file would have passed the download's limit.
                    download_refused(r.error_text);
                    return;
                }
                if (!r.ok) {
                    DownloadFailed(failure_code(r));
                    return;
                }
                try {
                    (this->*arrived)();
                } catch (const std::exception& e) {
                    // Whatever stops the chain ends the download: never a panel left up.
                    download_refused(QString::fromStdString(e.what()));
                }
            });
        },
        [this, current](qint64 received, qint64 total) {
            if (current()) c_.guard("DownloadProgress", [&] { DownloadProgress(received, total); });
        },
        "download " + label);
    download_->abort = [request] { request->abort(); };
}

}  // namespace vimbrel::editor::online
