#include "tavik/qt/qt_host.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QtDebug>

#include "tavik/qt/qt_text_layout.h"

namespace tavik::qt {

const char* to_string(VideoEvent e) {
    switch (e) {
        case VideoEvent::Open:
            return "open";
        case VideoEvent::Play:
            return "play";
        case VideoEvent::Pause:
            return "pause";
        case VideoEvent::Resume:
            return "resume";
        case VideoEvent::Close:
            return "close";
    }
    return "?";
}

QtHost::QtHost(QObject* parent)
    : QObject(parent), nam_(new QNetworkAccessManager(this)), base_dir_(QDir::currentPath()) {
    // The GStreamer backend copes with machines without a sound card; the FFmpeg one of Qt 6.4
    // does not. It must be chosen before the first media object exists.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
    nam_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // A stalled server must end as a failed load rather than leave the show waiting for ever.
    nam_->setTransferTimeout(30000);
    decoders_.setMaxThreadCount(2);
}

QtHost::~QtHost() {
    // Replies first, while everything they might still reach is alive; then the decoders, whose
    // results are posted to this object and dropped with it.
    delete nam_;
    nam_ = nullptr;
    decoders_.clear();
    decoders_.waitForDone();
}

QtHost::PendingMark::PendingMark(QtHost* host) : host_(host), held_(host != nullptr) {
    if (host) ++host->pending_count_;
}

QtHost::PendingMark& QtHost::PendingMark::operator=(PendingMark&& o) noexcept {
    if (this != &o) {
        release();
        host_ = std::move(o.host_);
        held_ = o.held_;
        o.held_ = false;
    }
    return *this;
}

void QtHost::PendingMark::release() {
    if (!held_) return;
    held_ = false;
    if (QtHost* h = host_.data()) {
        if (--h->pending_count_ == 0) emit h->loads_settled();
    }
}

int QtHost::pending_loads() const {
    return pending_count_;
}

bool QtHost::wait_for_loads(int timeout_ms) {
    if (pending_count_ == 0) return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &QtHost::loads_settled, &loop, &QEventLoop::quit);
    timer.start(timeout_ms);
    loop.exec();
    return pending_count_ == 0;
}

namespace {

// `path` (already percent-decoded) as a path below some root: empty and "." segments dropped,
// ".." refused so an address can never climb out of its root.
bool safe_relative(const QString& path, QString& out, QString& error) {
    QStringList kept;
    for (const QString& seg : path.split(QLatin1Char('/'))) {
        if (seg.isEmpty() || seg == QLatin1String(".")) continue;
        if (seg == QLatin1String("..")) {
            error = QStringLiteral("address leaves its folder");
            return false;
        }
        if (seg.contains(QChar(0))) {
            error = QStringLiteral("address holds a NUL character");
            return false;
        }
        kept << seg;
    }
    if (kept.isEmpty()) {
        error = QStringLiteral("address names no file");
        return false;
    }
    out = kept.join(QLatin1Char('/'));
    return true;
}

}  // namespace

ResolvedAddress QtHost::resolve(const std::string& address) const {
    ResolvedAddress r;
    const QString text = QString::fromStdString(address).trimmed();
    if (text.isEmpty()) {
        r.error = QStringLiteral("empty address");
        return r;
    }
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid()) {
        r.error = QStringLiteral("malformed address: ") + text;
        return r;
    }
    const QString scheme = url.scheme().toLower();
    QString local;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        r.url = url;
        return r;
    } else if (scheme == QLatin1String("vimbrel-storage")) {
        if (storage_root_.isEmpty()) {
            r.error = QStringLiteral("no private storage for ") + text;
            return r;
        }
        if (!url.host().isEmpty()) {
            r.error = QStringLiteral("private-storage address with a host: ") + text;
            return r;
        }
        QString rel;
        if (!safe_relative(url.path(QUrl::FullyDecoded), rel, r.error)) return r;
        local = storage_root_ + QLatin1Char('/') + rel;
    } else if (scheme == QLatin1String("file")) {
        local = url.toLocalFile();
        if (local.isEmpty()) {
            r.error = QStringLiteral("not a local file: ") + text;
            return r;
        }
    } else if (scheme.isEmpty()) {
        const QString path = url.path(QUrl::FullyDecoded);
        if (path.startsWith(QLatin1Char('/'))) {
            local = path;  // an absolute path on this machine, as the editor stores them
        } else {
            QString rel;
            if (!safe_relative(path, rel, r.error)) return r;
            local = base_dir_ + QLatin1Char('/') + rel;
        }
    } else {
        r.error = QStringLiteral("unsupported address: ") + text;
        return r;
    }
    r.local_file = QDir::cleanPath(local);
    r.url = QUrl::fromLocalFile(r.local_file);
    return r;
}

TextLayout QtHost::layout_text(const std::string& utf8, const TextStyle& style, double box_width,
                               bool centre) {
    return lay_out_text(utf8, font_for(style.font, style.size, style.bold), box_width, centre);
}

void QtHost::log(const std::string& line) {
    if (log_echo_) qDebug().noquote() << QString::fromStdString(line);
    if (observer_) observer_->logged(line);
}

}  // namespace tavik::qt
