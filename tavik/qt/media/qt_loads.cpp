// Loads by address: one fetch (a local file read on a reader thread, anything else through
// QNetworkAccessManager), then a per-kind finishing step (pictures are decoded on a worker
// thread). A load counts as pending until its completion or
// failure has been delivered, or it is cancelled.
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRunnable>
#include <QTimer>
#include <algorithm>

#include "tavik/qt/media/audio_decode.h"
#include "tavik/qt/media/qt_image.h"
#include "tavik/qt/media/qt_sound.h"
#include "tavik/qt/qt_host.h"

namespace tavik::qt {

namespace {

struct FetchState {
    QPointer<QNetworkReply> reply;
    QtHost::PendingMark mark;
    bool attached = true;
    std::function<void(std::int64_t, std::int64_t)> progress;
    std::function<void(QByteArray)> bytes;
    std::function<void(const std::string&)> failed;

    void detach() {
        attached = false;
        progress = nullptr;
        bytes = nullptr;
        failed = nullptr;
    }
    // Delivers once: the callbacks are detached first, so one that cancels or starts another
    // load sees a finished state; the pending mark drops only after it ran, so a chain of loads
    // never shows a pending count of 0 between two links.
    void fail(const std::string& error) {
        if (!attached) return;
        auto fn = std::move(failed);
        detach();
        if (fn) fn(error);
        mark.release();
    }
    template <typename F>
    void succeed(F&& deliver) {
        if (!attached) return;
        detach();
        deliver();
        mark.release();
    }
};

class QtLoad final : public tavik::Load {
  public:
    explicit QtLoad(std::shared_ptr<FetchState> s) : s_(std::move(s)) {}
    ~QtLoad() override { cancel(); }
    void cancel() override {
        if (!s_->attached) return;
        s_->detach();
        s_->mark.release();
        if (QNetworkReply* r = s_->reply.data()) {
            r->disconnect();
            r->abort();
            r->deleteLater();
        }
    }

  private:
    std::shared_ptr<FetchState> s_;
};

// Reads a local file whole on one of the host's reader threads and reports to `weak` on the
// host's thread, in order: progress after every piece, then the bytes or the failure. Through the
// network layer a 7 MB photo took about 100 ms of small reads, each a round of the event loop;
// this is the time the standalone pre-fetch keeps the first slide waiting.
void read_local(QtHost& host, const QString& file, const std::weak_ptr<FetchState>& weak) {
    QtHost* h = &host;
    host.readers()->start(QRunnable::create([h, file, weak] {
        auto post = [h](auto fn) {
            QMetaObject::invokeMethod(h, std::move(fn), Qt::QueuedConnection);
        };
        auto fail = [&](const QString& why) {
            post([weak, error = QStringLiteral("cannot read %1: %2").arg(file, why).toStdString()] {
                if (auto st = weak.lock()) st->fail(error);
            });
        };
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return fail(f.errorString());
        constexpr qint64 PIECE = 4 << 20;
        const qint64 total = f.size();
        QByteArray data;
        data.resize(total);
        qint64 got = 0;
        while (got < total) {
            // A load given up (its handle gone) stops reading at the next piece.
            if (weak.expired()) return;
            const qint64 n = f.read(data.data() + got, std::min(PIECE, total - got));
            if (n < 0) return fail(f.errorString());
            if (n == 0) break;  // the file became shorter while it was read
            got += n;
            post([weak, got, total] {
                auto st = weak.lock();
                if (!st || !st->attached || !st->progress) return;
                auto fn = st->progress;  // a copy: the callback may cancel the load
                fn(got, total);
            });
        }
        data.resize(got);
        post([weak, data = std::move(data)] {
            auto st = weak.lock();
            if (!st || !st->attached) return;
            if (auto fn = st->bytes) fn(data);
        });
    }));
}

// Starts fetching `address` for the state `s`; its `bytes` or `failed` runs later on the host's
// thread.
void begin_fetch(QtHost& host, const std::string& address, const std::shared_ptr<FetchState>& s) {
    std::weak_ptr<FetchState> weak = s;
    auto fail_later = [&host, weak](QString error) {
        QTimer::singleShot(0, &host, [weak, error] {
            if (auto st = weak.lock()) st->fail(error.toStdString());
        });
    };
    const ResolvedAddress where = host.resolve(address);
    if (!where.ok()) {
        fail_later(where.error);
        return;
    }
    if (!where.local_file.isEmpty() && !QFileInfo(where.local_file).isFile()) {
        fail_later(QStringLiteral("file not found: ") + where.local_file);
        return;
    }
    if (!where.local_file.isEmpty()) {
        read_local(host, where.local_file, s);
        return;
    }
    QNetworkReply* reply = host.network()->get(QNetworkRequest(where.url));
    s->reply = reply;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [weak](qint64 loaded, qint64 total) {
                         auto st = weak.lock();
                         if (!st || !st->attached || !st->progress) return;
                         // A copy: the callback may cancel the load, which clears `progress`.
                         auto fn = st->progress;
                         fn(loaded, total);
                     });
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak, reply] {
        reply->deleteLater();
        auto st = weak.lock();
        if (!st || !st->attached) return;
        if (reply->error() != QNetworkReply::NoError) {
            st->fail(reply->errorString().toStdString());
            return;
        }
        if (auto fn = st->bytes) fn(reply->readAll());
    });
}

std::shared_ptr<FetchState> start_fetch(QtHost& host, const std::string& address) {
    auto s = std::make_shared<FetchState>();
    s->mark = QtHost::PendingMark(&host);
    begin_fetch(host, address, s);
    return s;
}

template <typename T>
std::shared_ptr<FetchState> fetch_with(QtHost& host, const std::string& address,
                                       LoadCallbacks<T>& cb) {
    auto s = start_fetch(host, address);
    s->progress = std::move(cb.progress);
    s->failed = std::move(cb.failed);
    return s;
}

// Delivers a decoded picture (or its failure) to the load's state, on the host's thread.
void deliver_image(const std::shared_ptr<FetchState>& st,
                   const std::shared_ptr<std::function<void(ImagePtr)>>& done, DecodedImage img) {
    if (!img.error.isEmpty()) {
        st->fail(img.error.toStdString());
        return;
    }
    st->succeed([&] {
        if (*done)
            (*done)(
                std::make_shared<QtImage>(std::move(img.pixels), img.natural, std::move(img.half)));
    });
}

// What a picture's load does with the fetched bytes: decodes them on a worker thread.
std::function<void(QByteArray)> decode_fetched(QtHost* host, std::weak_ptr<FetchState> weak,
                                               ImageHint hint,
                                               std::shared_ptr<std::function<void(ImagePtr)>> done,
                                               double scale) {
    return [host, weak, hint, done, scale](QByteArray data) {
        // A large photo takes a while to decode: do it off the GUI thread so frames keep coming,
        // and hand the result back to this thread.
        // The host waits for its decoders before it goes, so `host` outlives the job.
        host->decoders()->start(QRunnable::create([host, weak, hint, done, scale, data] {
            DecodedImage img = decode_image(data, hint, scale);
            QMetaObject::invokeMethod(
                host,
                [weak, done, img = std::move(img)]() mutable {
                    if (auto st = weak.lock()) deliver_image(st, done, std::move(img));
                },
                Qt::QueuedConnection);
        }));
    };
}

}  // namespace

LoadPtr QtHost::load_text(const std::string& address, LoadCallbacks<std::string> cb) {
    auto s = fetch_with(*this, address, cb);
    std::weak_ptr<FetchState> weak = s;
    s->bytes = [weak, done = std::move(cb.done)](QByteArray data) {
        if (auto st = weak.lock())
            st->succeed([&] {
                if (done) done(data.toStdString());
            });
    };
    return std::make_unique<QtLoad>(s);
}

LoadPtr QtHost::load_bytes(const std::string& address,
                           LoadCallbacks<std::vector<std::uint8_t>> cb) {
    auto s = fetch_with(*this, address, cb);
    std::weak_ptr<FetchState> weak = s;
    s->bytes = [weak, done = std::move(cb.done)](QByteArray data) {
        if (auto st = weak.lock())
            st->succeed([&] {
                if (done) done(std::vector<std::uint8_t>(data.begin(), data.end()));
            });
    };
    return std::make_unique<QtLoad>(s);
}

LoadPtr QtHost::load_sound(const std::string& address, LoadCallbacks<SoundPtr> cb) {
    auto s = fetch_with(*this, address, cb);
    std::weak_ptr<FetchState> weak = s;
    auto done = std::make_shared<std::function<void(SoundPtr)>>(std::move(cb.done));
    s->bytes = [this, weak, address, done](QByteArray data) {
        // Decoded once, off the GUI thread; the load completes with the samples ready to play.
        QtHost* host = this;
        decoders()->start(QRunnable::create([host, weak, address, done, data] {
            std::string error;
            PcmPtr pcm = decode_audio(std::vector<std::uint8_t>(data.begin(), data.end()), error);
            QMetaObject::invokeMethod(
                host,
                [weak, address, done, pcm = std::move(pcm), error] {
                    auto st = weak.lock();
                    if (!st) return;
                    if (!pcm) {
                        st->fail("cannot decode the sound: " + error);
                        return;
                    }
                    st->succeed([&] {
                        if (*done) (*done)(std::make_shared<QtSound>(pcm, address));
                    });
                },
                Qt::QueuedConnection);
        }));
    };
    return std::make_unique<QtLoad>(s);
}

LoadPtr QtHost::load_image(const std::string& address, const ImageHint& hint,
                           LoadCallbacks<ImagePtr> cb) {
    auto done = std::make_shared<std::function<void(ImagePtr)>>(std::move(cb.done));
    // A picture decoded ahead is delivered as the fetch and decode below would deliver it; one
    // whose decode failed goes that way after all, so its failure reads the same. (Loads that
    // report progress always fetch.)
    if (PicturesAhead::JobPtr job = pictures_ahead_ && !cb.progress
                                        ? pictures_ahead_->take(address, hint, decode_scale_)
                                        : nullptr) {
        auto s = std::make_shared<FetchState>();
        s->mark = PendingMark(this);
        s->failed = std::move(cb.failed);
        std::weak_ptr<FetchState> weak = s;
        s->bytes = decode_fetched(this, weak, hint, done, decode_scale_);
        QtHost* host = this;
        job->when_done([host, weak, address, done](DecodedImage img) {
            QMetaObject::invokeMethod(
                host,
                [host, weak, address, done, img = std::move(img)]() mutable {
                    auto st = weak.lock();
                    if (!st || !st->attached) return;
                    if (img.error.isEmpty())
                        deliver_image(st, done, std::move(img));
                    else
                        begin_fetch(*host, address, st);
                },
                Qt::QueuedConnection);
        });
        return std::make_unique<QtLoad>(s);
    }
    auto s = fetch_with(*this, address, cb);
    s->bytes = decode_fetched(this, s, hint, done, decode_scale_);
    return std::make_unique<QtLoad>(s);
}

void QtHost::plan_images(std::vector<PlannedImage> plan) {
    if (pictures_ahead_) pictures_ahead_->set_plan(std::move(plan), decode_scale_);
}

}  // namespace tavik::qt
