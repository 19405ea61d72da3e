#include "tavik/qt/qt_host.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTimer>
#include <QtDebug>

#include <QThread>
#include <algorithm>

#if defined(__linux__)
#include <sched.h>
#endif

#include "tavik/qt/media/sound_output.h"
#include "tavik/qt/qt_text_layout.h"
#include "tavik/qt/render/art_cache.h"

namespace tavik::qt {

Q_LOGGING_CATEGORY(engine_log, "vimbrel.engine", QtInfoMsg)

void set_engine_log_enabled(bool enabled) {
    // QT_LOGGING_RULES, when set, still has the last word.
    QLoggingCategory::setFilterRules(enabled ? QStringLiteral("vimbrel.engine.debug=true")
                                             : QStringLiteral("vimbrel.engine.debug=false"));
}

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

namespace {

// The processors this process may run on (taskset narrows them).
int usable_cores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
    return QThread::idealThreadCount();
}

}  // namespace

QtHost::QtHost(QObject* parent)
    : QObject(parent),
      nam_(new QNetworkAccessManager(this)),
      art_cache_(std::make_unique<ArtCache>()),
      base_dir_(QDir::currentPath()),
      mixer_(std::make_unique<AudioMixer>()) {
    // The GStreamer backend copes with machines without a sound card; the FFmpeg one of Qt 6.4
    // does not. It must be chosen before the first media object exists.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
    nam_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // A stalled server must end as a failed load rather than leave the show waiting for ever.
    nam_->setTransferTimeout(30000);
    decoders_.setMaxThreadCount(2);
    readers_.setMaxThreadCount(2);
    // Decoding ahead needs a core to spare: on one, it would only move the decode from the
    // load, where the show waits for it, into the frames drawn meanwhile.
    const int spare_cores = std::min(2, usable_cores() - 1);
    if (spare_cores > 0 && qEnvironmentVariable("VIMBREL_DECODE_AHEAD") != QLatin1String("0"))
        pictures_ahead_ =
            std::make_unique<PicturesAhead>(2, spare_cores, [this](const std::string& address) {
                const ResolvedAddress where = resolve(address);
                return where.ok() && QFileInfo(where.local_file).isFile() ? where.local_file
                                                                          : QString();
            });
}

QtHost::~QtHost() {
    sound_output_.reset();
    // Replies first, while everything they might still reach is alive; then the decoders, whose
    // results are posted to this object and dropped with it.
    delete nam_;
    nam_ = nullptr;
    decoders_.clear();
    decoders_.waitForDone();
    readers_.clear();
    readers_.waitForDone();
    pictures_ahead_.reset();
}

void QtHost::open_sound_output() {
    if (!silent_ && !sound_output_) sound_output_ = std::make_unique<SoundOutput>(*mixer_);
}

void QtHost::start_sound_output() {
    open_sound_output();
    if (sound_output_) sound_output_->tell_if_silent();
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

int hex_value(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Reverses the engine's escape of a file name: "%XX" is the character of code XX (below 256, so
// "%E9" is e acute, not a UTF-8 byte) and "%uXXXX" one UTF-16 unit (a pair for characters beyond
// the first plane). Anything else, a stray "%" included, stands for itself.
QString unescape_engine_form(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('%')) {
            auto hex_at = [&](qsizetype from, int digits) {
                int v = 0;
                for (int k = 0; k < digits; ++k) {
                    const int d = from + k < text.size() ? hex_value(text[from + k]) : -1;
                    if (d < 0) return -1;
                    v = v * 16 + d;
                }
                return v;
            };
            if (i + 1 < text.size() && (text[i + 1] == QLatin1Char('u'))) {
                if (const int v = hex_at(i + 2, 4); v >= 0) {
                    out += QChar(static_cast<char16_t>(v));
                    i += 5;
                    continue;
                }
            }
            if (const int v = hex_at(i + 1, 2); v >= 0) {
                out += QChar(static_cast<char16_t>(v));
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool is_file(const QString& path) {
    return QFileInfo(path).isFile();
}

}  // namespace

ResolvedAddress QtHost::resolve(const std::string& address) const {
    ResolvedAddress r;
    const QString text = QString::fromStdString(address).trimmed();
    if (text.isEmpty()) {
        r.error = QStringLiteral("empty address");
        return r;
    }
    // An address without a scheme is a path, read from the text itself: a URL parser would take
    // a "#" or "?" in a file name for a fragment or a query.
    static const QRegularExpression scheme_re(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (!scheme_re.match(text).hasMatch()) return resolve_path(text);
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
    } else {
        r.error = QStringLiteral("unsupported address: ") + text;
        return r;
    }
    r.local_file = QDir::cleanPath(local);
    r.url = QUrl::fromLocalFile(r.local_file);
    return r;
}

ResolvedAddress QtHost::resolve_path(const QString& text) const {
    // The engine's standalone paths ("rsc/caf%E9.jpg") use its own escape; a path written by hand
    // may be UTF-8 percent-encoded, or hold a "%" that encodes nothing. The first reading that
    // names an existing file wins; the engine's reading when none does.
    const QString readings[] = {unescape_engine_form(text),
                                QUrl::fromPercentEncoding(text.toUtf8()), text};
    const bool absolute = text.startsWith(QLatin1Char('/'));
    ResolvedAddress r;
    for (std::size_t i = 0; i < std::size(readings); ++i) {
        QString local;
        if (absolute) {
            if (readings[i].contains(QChar(0))) {
                r.error = QStringLiteral("address holds a NUL character");
                return r;
            }
            local = QDir::cleanPath(readings[i]);  // an absolute path on this machine
        } else {
            QString rel, error;
            if (!safe_relative(readings[i], rel, error)) {
                // The engine's reading decides a refusal; another reading that fails is skipped.
                if (i == 0) {
                    r.error = error;
                    return r;
                }
                continue;
            }
            local = QDir::cleanPath(base_dir_ + QLatin1Char('/') + rel);
        }
        if (i == 0 || is_file(local)) r.local_file = local;
        if (is_file(local)) break;
    }
    r.url = QUrl::fromLocalFile(r.local_file);
    return r;
}

TextLayout QtHost::layout_text(const std::string& utf8, const TextStyle& style, double box_width,
                               bool centre) {
    return lay_out_text(utf8, font_for(style.font, style.size, style.bold), box_width, centre,
                        style.max_height);
}

void QtHost::log(const std::string& line) {
    if (log_echo_) qCDebug(engine_log).noquote() << QString::fromStdString(line);
    if (observer_) observer_->logged(line);
}

}  // namespace tavik::qt
