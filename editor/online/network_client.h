// NetworkClient: the one HTTP client of the editor's online parts (upload, existence check,
// catalogue, reports, adverts). Every request reports once, on the GUI thread, through its
// `done` callback, unless the caller aborts it first. A request that moves no byte for the stall
// time (30 s) is aborted and reported as failed, so no transfer can hang the editor.
//
// The client counts its outstanding work: requests not yet reported (a count drops only after
// the callback has returned, so a callback that starts the next request keeps it above 0) and
// marks held by other parts for their own work (a web view's load). The actions script's
// `settle` waits for that count to reach 0.
#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace vimbrel::editor::online {

// How a request ended.
struct Reply {
    bool ok = false;  // a 2xx answer arrived in full
    int status = 0;   // the HTTP status; 0 when no answer came
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    bool stalled = false;  // aborted after the stall time without progress
    QString error_text;    // empty when ok
    QByteArray body;       // the answer's body (also of an error status)
    // 401 or 403: the service refused the sender.
    bool refused() const { return status == 401 || status == 403; }
};

using Fields = QList<QPair<QString, QString>>;

class NetworkClient : public QObject {
    Q_OBJECT
  public:
    static constexpr int STALL_MS = 30000;

    using Done = std::function<void(const Reply&)>;
    // Bytes moved so far and in all: the answer's for gets, the body's for forms, the file's
    // own for a file upload (its share of the body sent, of its size), so the last report of a
    // file is its size of its size.
    using Progress = std::function<void(qint64 done, qint64 total)>;

    explicit NetworkClient(QObject* parent = nullptr);
    ~NetworkClient() override;

    // A running request; abort() ends it without any further callback.
    class Request {
      public:
        void abort();
        bool running() const;

      private:
        friend class NetworkClient;
        QPointer<QNetworkReply> reply_;
        bool aborted_ = false, finished_ = false;
    };
    using RequestPtr = std::shared_ptr<Request>;

    // `label` (optional) names the transfer in transfer_progress ("upload a.jpg").
    RequestPtr get(const QUrl& url, Done done, Progress progress = {}, const QString& label = {});
    // A URL-encoded form.
    RequestPtr post_form(const QUrl& url, const Fields& fields, Done done, Progress progress = {},
                         const QString& label = {});
    // A multipart form: the text fields, then the file at `path` as the part `file_field` under
    // `file_name`. The file is streamed from disk, never read whole. A file that cannot be
    // opened is reported as failed (asynchronously, as any other failure).
    RequestPtr post_file(const QUrl& url, const Fields& fields, const QString& file_field,
                         const QString& path, const QString& file_name, Done done,
                         Progress progress = {}, const QString& label = {});

    // Takes the bytes of an answer as they arrive; false (with `why`) stops the request, which
    // is then reported as failed with that reason.
    using Sink = std::function<bool(const QByteArray& bytes, QString* why)>;
    // A GET whose answer goes to `sink` piece by piece and is never held whole (the reply's
    // `body` stays empty); only a 2xx answer's bytes reach the sink. Progress is reported also
    // when the answer's length is unknown (total -1).
    RequestPtr get_streamed(const QUrl& url, Sink sink, Done done, Progress progress = {},
                            const QString& label = {});

    // Outstanding work: requests not yet reported plus held marks.
    int outstanding() const { return outstanding_; }
    // Runs the event loop until outstanding() is 0 or `timeout_ms` has passed; true when 0.
    bool wait_until_settled(int timeout_ms);

    // Counts one piece of another part's work as outstanding until released or destroyed.
    class Hold {
      public:
        Hold() = default;
        explicit Hold(NetworkClient* client);
        Hold(Hold&& o) noexcept : client_(std::move(o.client_)), held_(o.held_) { o.held_ = false; }
        Hold& operator=(Hold&& o) noexcept;
        ~Hold() { release(); }
        void release();
        bool held() const { return held_; }

      private:
        QPointer<NetworkClient> client_;
        bool held_ = false;
    };
    Hold hold() { return Hold(this); }

    // The stall time, shorter in tests.
    void set_stall_ms(int ms) { stall_ms_ = ms; }
    int stall_ms() const { return stall_ms_; }

    QNetworkAccessManager* manager() const { return nam_; }

  signals:
    // outstanding() has dropped to 0.
    void settled();
    // A labelled transfer moved on: `done` of `total` bytes (after its progress callback).
    void transfer_progress(const QString& label, qint64 done, qint64 total);

  private:
    // `file_bytes` (a file upload's size) turns the body's progress into the file's own.
    RequestPtr start(QNetworkReply* reply, Done done, Progress progress, const QString& label,
                     bool upload, qint64 file_bytes = -1);
    RequestPtr fail_later(const QString& why, Done done);
    void add(int n);

    QNetworkAccessManager* nam_;
    int outstanding_ = 0;
    int stall_ms_ = STALL_MS;
};

}  // namespace vimbrel::editor::online
