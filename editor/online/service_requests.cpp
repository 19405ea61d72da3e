// The adverts' and reports' requests to the web service: one GET of a text and one POST of a
// form, each counted as the editor's pending work until its answer has been handled.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "editor/editor_main.h"

namespace vimbrel::editor {

namespace {

// A request with no progress for this long fails.
constexpr int STALL_MS = 30000;

void answer(QNetworkReply* reply, tavik::qt::QtHost& host,
            std::function<void(const QByteArray&)> done,
            std::function<void(const QString&)> failed) {
    auto mark = std::make_shared<tavik::qt::QtHost::PendingMark>(&host);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, mark, done, failed] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError) {
            if (failed) failed(reply->errorString());
        } else if (status < 200 || status > 299) {
            if (failed) failed(QStringLiteral("HTTP status %1").arg(status));
        } else if (done) {
            done(reply->readAll());
        }
        mark->release();
    });
}

}  // namespace

void EditorMain::get_text(const QUrl& url, std::function<void(const QByteArray&)> done,
                          std::function<void(const QString&)> failed) {
    QNetworkRequest request(url);
    request.setTransferTimeout(STALL_MS);
    answer(host_.network()->get(request), host_, std::move(done), std::move(failed));
}

void EditorMain::post_form(const QUrl& url, const QByteArray& body,
                           std::function<void(const QByteArray&)> done,
                           std::function<void(const QString&)> failed) {
    QNetworkRequest request(url);
    request.setTransferTimeout(STALL_MS);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    answer(host_.network()->post(request, body), host_, std::move(done), std::move(failed));
}

}  // namespace vimbrel::editor
