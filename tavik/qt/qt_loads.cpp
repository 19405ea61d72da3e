// Loads by address: one fetch through QNetworkAccessManager, then a per-kind finishing step
// (pictures are decoded on a worker thread). A load counts as pending until its completion or
// failure has been delivered, or it is cancelled.
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRunnable>
#include <QTimer>

#include "tavik/qt/audio_decode.h"
#include "tavik/qt/qt_host.h"
#include "tavik/qt/qt_image.h"
#include "tavik/qt/qt_sound.h"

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

// Starts fetching `address`; the state's `bytes` or `failed` runs later on the host's thread.
std::shared_ptr<FetchState> start_fetch(QtHost& host, const std::string& address) {
    auto s = std::make_shared<FetchState>();
    s->mark = QtHost::PendingMark(&host);
    std::weak_ptr<FetchState> weak = s;
    auto fail_later = [&host, weak](QString error) {
        QTimer::singleShot(0, &host, [weak, error] {
            if (auto st = weak.lock()) st->fail(error.toStdString());
        });
    };
    const ResolvedAddress where = host.resolve(address);
    if (!where.ok()) {
        fail_later(where.error);
        return s;
    }
    if (!where.local_file.isEmpty() && !QFileInfo(where.local_file).isFile()) {
        fail_later(QStringLiteral("file not found: ") + where.local_file);
        return s;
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
    auto s = fetch_with(*this, address, cb);
    std::weak_ptr<FetchState> weak = s;
    auto done = std::make_shared<std::function<void(ImagePtr)>>(std::move(cb.done));
    s->bytes = [this, weak, hint, done, scale = decode_scale_](QByteArray data) {
        // A large photo takes a while to decode: do it off the GUI thread so frames keep coming,
        // and hand the result back to this thread.
        // The host waits for its decoders before it goes, so `host` outlives the job.
        QtHost* host = this;
        decoders()->start(QRunnable::create([host, weak, hint, done, scale, data] {
            DecodedImage img = decode_image(data, hint, scale);
            QMetaObject::invokeMethod(
                host,
                [weak, done, img = std::move(img)]() mutable {
                    auto st = weak.lock();
                    if (!st) return;
                    if (!img.error.isEmpty()) {
                        st->fail(img.error.toStdString());
                        return;
                    }
                    st->succeed([&] {
                        if (*done)
                            (*done)(std::make_shared<QtImage>(std::move(img.pixels), img.natural));
                    });
                },
                Qt::QueuedConnection);
        }));
    };
    return std::make_unique<QtLoad>(s);
}

}  // namespace tavik::qt
