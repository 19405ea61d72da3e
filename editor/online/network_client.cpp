#include "editor/online/network_client.h"

#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <exception>

namespace vimbrel::editor::online {

namespace {

// The request as the service gets it: no cookie kept or sent (the requests carry nothing of the
// app's own), redirects only to places as safe as the first.
QNetworkRequest plain_request(const QUrl& url) {
    QNetworkRequest r(url);
    r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   QNetworkRequest::NoLessSafeRedirectPolicy);
    return r;
}

// A form value inside a quoted header parameter: quotes and line breaks cannot appear.
QString header_safe(QString text) {
    for (QChar& c : text)
        if (c == '"' || c == '\\' || c == '\r' || c == '\n') c = '_';
    return text;
}

// A callback's error is logged, not passed on: the client's own bookkeeping must go on.
void deliver(const NetworkClient::Done& done, const Reply& r) {
    try {
        done(r);
    } catch (const std::exception& e) {
        qWarning("vimbrel: a network callback failed: %s", e.what());
    }
}

}  // namespace

NetworkClient::NetworkClient(QObject* parent)
    : QObject(parent), nam_(new QNetworkAccessManager(this)) {}

NetworkClient::~NetworkClient() {
    // Replies still running are children of the manager; they go with it, unreported.
    for (QNetworkReply* r : nam_->findChildren<QNetworkReply*>()) r->disconnect(this);
}

void NetworkClient::Request::abort() {
    aborted_ = true;
    if (reply_ && !reply_->isFinished()) reply_->abort();
}

bool NetworkClient::Request::running() const {
    return !aborted_ && !finished_;
}

void NetworkClient::add(int n) {
    outstanding_ += n;
    if (n < 0 && outstanding_ == 0) emit settled();
}

bool NetworkClient::wait_until_settled(int timeout_ms) {
    if (outstanding_ == 0) return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &NetworkClient::settled, &loop, &QEventLoop::quit);
    timer.start(timeout_ms);
    loop.exec();
    return outstanding_ == 0;
}

NetworkClient::Hold::Hold(NetworkClient* client) : client_(client), held_(client != nullptr) {
    if (client) client->add(1);
}

NetworkClient::Hold& NetworkClient::Hold::operator=(Hold&& o) noexcept {
    if (this != &o) {
        release();
        client_ = std::move(o.client_);
        held_ = o.held_;
        o.held_ = false;
    }
    return *this;
}

void NetworkClient::Hold::release() {
    if (!held_) return;
    held_ = false;
    if (client_) client_->add(-1);
}

NetworkClient::RequestPtr NetworkClient::get(const QUrl& url, Done done, Progress progress,
                                             const QString& label) {
    return start(nam_->get(plain_request(url)), std::move(done), std::move(progress), label, false);
}

NetworkClient::RequestPtr NetworkClient::post_form(const QUrl& url, const Fields& fields, Done done,
                                                   Progress progress, const QString& label) {
    QByteArray body;
    for (const auto& [key, value] : fields) {
        if (!body.isEmpty()) body += '&';
        body += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    QNetworkRequest r = plain_request(url);
    r.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    return start(nam_->post(r, body), std::move(done), std::move(progress), label, true);
}

NetworkClient::RequestPtr NetworkClient::post_file(const QUrl& url, const Fields& fields,
                                                   const QString& file_field, const QString& path,
                                                   const QString& file_name, Done done,
                                                   Progress progress, const QString& label) {
    auto* file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        const QString why = "cannot read " + path + ": " + file->errorString();
        delete file;
        return fail_later(why, std::move(done));
    }
    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto& [key, value] : fields) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       "form-data; name=\"" + header_safe(key) + "\"");
        part.setBody(value.toUtf8());
        multi->append(part);
    }
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   "form-data; name=\"" + header_safe(file_field) + "\"; filename=\"" +
                       header_safe(file_name) + "\"");
    part.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    // The part reads the file as the socket takes it: a large video is never held in memory.
    part.setBodyDevice(file);
    file->setParent(multi);
    multi->append(part);
    QNetworkReply* reply = nam_->post(plain_request(url), multi);
    multi->setParent(reply);
    return start(reply, std::move(done), std::move(progress), label, true, file->size());
}

NetworkClient::RequestPtr NetworkClient::fail_later(const QString& why, Done done) {
    add(1);
    auto request = std::make_shared<Request>();
    QTimer::singleShot(0, this, [this, request, why, done = std::move(done)] {
        request->finished_ = true;
        if (!request->aborted_) {
            Reply r;
            r.error = QNetworkReply::UnknownContentError;
            r.error_text = why;
            deliver(done, r);
        }
        add(-1);
    });
    return request;
}

NetworkClient::RequestPtr NetworkClient::start(QNetworkReply* reply, Done done, Progress progress,
                                               const QString& label, bool upload,
                                               qint64 file_bytes) {
    add(1);
    auto request = std::make_shared<Request>();
    request->reply_ = reply;

    // Any byte moved restarts the stall timer; when it runs out the transfer is aborted.
    auto* stall = new QTimer(reply);
    stall->setSingleShot(true);
    stall->setInterval(stall_ms_);
    connect(stall, &QTimer::timeout, reply, [reply] {
        reply->setProperty("vimbrel_stalled", true);
        reply->abort();
    });
    stall->start();
    auto moved = [this, stall, request, progress, label, file_bytes](qint64 done_bytes,
                                                                     qint64 total) {
        stall->start();
        // Qt closes an upload with a report of 0 of 0: it tells nothing.
        if (request->aborted_ || total <= 0) return;
        if (file_bytes >= 0) {
            // The form's fields and part headers are a few hundred bytes around the file.
            done_bytes =
                qint64(double(std::min(done_bytes, total)) * double(file_bytes) / double(total));
            total = file_bytes;
        }
        // The report is announced after its handler ran, so a listener sees what it did.
        if (progress) progress(done_bytes, total);
        if (!label.isEmpty()) emit transfer_progress(label, done_bytes, total);
    };
    if (upload) {
        connect(reply, &QNetworkReply::uploadProgress, this, moved);
        connect(reply, &QNetworkReply::downloadProgress, stall, [stall] { stall->start(); });
    } else {
        connect(reply, &QNetworkReply::uploadProgress, stall, [stall] { stall->start(); });
        connect(reply, &QNetworkReply::downloadProgress, this, moved);
    }
    connect(reply, &QNetworkReply::metaDataChanged, stall, [stall] { stall->start(); });

    connect(reply, &QNetworkReply::finished, this, [this, reply, stall, request, done] {
        stall->stop();
        request->finished_ = true;
        reply->deleteLater();
        if (!request->aborted_) {
            Reply r;
            r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            r.error = reply->error();
            r.stalled = reply->property("vimbrel_stalled").toBool();
            if (reply->isOpen() && !reply->property("vimbrel_streamed").toBool())
                r.body = reply->readAll();
            r.ok = r.error == QNetworkReply::NoError && r.status >= 200 && r.status < 300 &&
                   !reply->property("vimbrel_sink_error").isValid();
            if (r.stalled)
                r.error_text = QStringLiteral("no progress for %1 s").arg(stall_ms_ / 1000.0);
            else if (reply->property("vimbrel_sink_error").isValid())
                r.error_text = reply->property("vimbrel_sink_error").toString();
            else if (!r.ok)
                r.error_text = r.error != QNetworkReply::NoError
                                   ? reply->errorString()
                                   : QStringLiteral("HTTP status %1").arg(r.status);
            deliver(done, r);
        }
        // Dropped only now: a callback that starts the next request keeps the count above 0.
        add(-1);
    });
    return request;
}

NetworkClient::RequestPtr NetworkClient::get_streamed(const QUrl& url, Sink sink, Done done,
                                                      Progress progress, const QString& label) {
    QNetworkReply* reply = nam_->get(plain_request(url));
    reply->setProperty("vimbrel_streamed", true);
    // Qt buffers no more than this before the sink has taken it.
    reply->setReadBufferSize(qint64(1) << 20);
    auto drain = [reply, sink] {
        if (reply->property("vimbrel_sink_error").isValid()) return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status >= 300) return;  // an error page is not the file
        while (reply->bytesAvailable() > 0) {
            QString why;
            if (!sink(reply->read(qint64(256) << 10), &why)) {
                reply->setProperty("vimbrel_sink_error", why);
                reply->abort();
                return;
            }
        }
    };
    // Drained before the completion report (connected before start() connects it).
    connect(reply, &QNetworkReply::readyRead, this, drain);
    connect(reply, &QNetworkReply::finished, this, drain);
    RequestPtr request = start(reply, std::move(done), progress, label, false);
    // start() reports only answers of known length; these report the others.
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, request, progress, label](qint64 got, qint64 total) {
                if (request->aborted_ || total > 0) return;
                if (progress) progress(got, -1);
                if (!label.isEmpty()) emit transfer_progress(label, got, -1);
            });
    return request;
}

}  // namespace vimbrel::editor::online
