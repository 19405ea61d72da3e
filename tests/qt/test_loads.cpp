// Loads by address through the Qt host: real files in a temporary folder and a real HTTP server
// on the loopback interface.
#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "support.h"
#include "tavik/qt/qt_host.h"

using tavik::qt::QtHost;

namespace {

// What one load reported.
struct Outcome {
    // Both stay empty until the load reports. A cancelled load leaves both empty for good, which
    // is how cancel_detaches() tells silence from failure.
    std::optional<std::string> text;
    std::optional<std::string> error;
    int progress_calls = 0;
    bool finished() const { return text || error; }
};

// The callbacks hold `out` by reference, so it must outlive the load. Callers declare the Outcome
// before the handle: locals are destroyed in reverse order, so the handle goes first and cancels
// whatever is still pending. The caller has to keep the returned handle, since dropping it cancels
// the load.
tavik::LoadPtr load_into(QtHost& host, const std::string& address, Outcome& out) {
    tavik::LoadCallbacks<std::string> cb;
    cb.progress = [&out](std::int64_t, std::int64_t) { ++out.progress_calls; };
    cb.done = [&out](std::string s) { out.text = std::move(s); };
    cb.failed = [&out](const std::string& e) { out.error = e; };
    return host.load_text(address, std::move(cb));
}

// A one-shot HTTP server: answers every request with `reply`, or drops the connection when
// `reply` is empty.
class TinyServer : public QTcpServer {
  public:
    // The reply goes out byte for byte, so the caller supplies the status line, headers and blank
    // line as well as the body.
    explicit TinyServer(QByteArray reply) : reply_(std::move(reply)) {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so take them until none is
            // left.
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A request may arrive in pieces. They are gathered until the blank line that
                    // ends the headers; answering earlier could leave request_ incomplete for the
                    // test that reads it.
                    request_ += s->readAll();
                    if (!request_.contains("\r\n\r\n")) return;
                    if (reply_.isEmpty()) {
                        // abort() closes at once without sending anything, so the client sees the
                        // connection end with no HTTP reply at all.
                        s->abort();
                        return;
                    }
                    s->write(reply_);
                    // Closes only after the written reply has been sent; abort() here would throw
                    // away what is still buffered.
                    s->disconnectFromHost();
                });
            }
        });
    }
    // Public so that a test can check the request line as it came over the wire.
    QByteArray request_;

  private:
    QByteArray reply_;
};

}  // namespace

// The slots share one temporary folder, filled once by initTestCase(), but each test makes its own
// QtHost, so pending counts and settings never carry over from one to the next.
class TestLoads : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString base_, storage_;

  private slots:
    // Lays out `package` and `storage` side by side with secret.txt next to them, so that a path
    // climbing out of either folder can reach a file that really exists.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        base_ = dir_.filePath("package");
        storage_ = dir_.filePath("storage");
        QVERIFY(QDir().mkpath(base_ + "/rsc"));
        QVERIFY(QDir().mkpath(storage_ + "/vimbrel/rsc"));
        // These two names differ only in whether "%20" was decoded, and their contents differ, so
        // the text that comes back shows how many times an address was decoded.
        QVERIFY(test_support::write_file(base_ + "/rsc/a b.txt", "relative"));
        QVERIFY(test_support::write_file(base_ + "/rsc/a%20b.txt", "literal percent"));
        QVERIFY(test_support::write_file(storage_ + "/vimbrel/rsc/song one.txt", "stored"));
        // Each file holds its own name, so the expected text in addresses_data() is simply the
        // name that should have been opened.
        for (const char* name : {"caf\u00e9.txt", "\u65e5\u672c.txt", "\U0001F600.txt", "h#1?.txt"})
            QVERIFY(test_support::write_file(base_ + "/rsc/" + QString::fromUtf8(name), name));
        // Has to exist: a host that let a path escape would then return "secret" rather than fail
        // for lack of a file.
        QVERIFY(test_support::write_file(dir_.filePath("secret.txt"), "secret"));
    }

    void addresses_data() {
        QTest::addColumn<QString>("address");
        // The text, or "!" and a part of the error for a failure.
        QTest::addColumn<QString>("expected");
        // toString() gives the readable form of the URL, where the space stays a space instead of
        // becoming %20.
        const QString file_url = QUrl::fromLocalFile(base_ + "/rsc/a b.txt").toString();
        QTest::newRow("file url") << file_url << "relative";
        QTest::newRow("relative, %20 decoded once") << "rsc/a%20b.txt"
                                                    << "relative";
        // %25 decodes to "%", leaving the name "a%20b.txt". Decoding a second time would open "a
        // b.txt" and return "relative".
        QTest::newRow("relative, %2520 is a literal %20") << "rsc/a%2520b.txt"
                                                          << "literal percent";
        QTest::newRow("relative with ./") << "./rsc/a%20b.txt"
                                          << "relative";
        // Names as the engine escapes them: below 256 one code per "%XX", beyond "%uXXXX".
        QTest::newRow("engine escape, Latin-1") << "rsc/caf%E9.txt"
                                                << "caf\u00e9.txt";
        QTest::newRow("engine escape, %u") << "rsc/%u65E5%u672C.txt"
                                           << "\u65e5\u672c.txt";
        // The two halves must be joined into one character: 0x10000 + 0x3D * 0x400 + 0x200 =
        // 0x1F600.
        QTest::newRow("engine escape, surrogate pair") << "rsc/%uD83D%uDE00.txt"
                                                       << "\U0001F600.txt";
        // Encoded, # and ? belong to the name; they must not start a fragment or a query after
        // decoding.
        QTest::newRow("engine escape, # and ?") << "rsc/h%231%3F.txt"
                                                << "h#1?.txt";
        // C3 A9 is é in UTF-8. Read as one code per byte it would name another file, yet the lone
        // %E9 above must work too, so both readings have to be supported.
        QTest::newRow("UTF-8 percent-encoded") << "rsc/caf%C3%A9.txt"
                                               << "caf\u00e9.txt";
        QTest::newRow("absolute path with # and ?") << base_ + "/rsc/h#1?.txt"
                                                    << "h#1?.txt";
        // The path after the scheme is looked up below the storage root: storage/vimbrel/rsc/song
        // one.txt.
        QTest::newRow("private storage") << "vimbrel-storage:/vimbrel/rsc/song%20one.txt"
                                         << "stored";
        QTest::newRow("missing file") << "rsc/nothing.txt"
                                      << "!not found";
        // The folder is there, made by initTestCase(), and must still be reported like a missing
        // file.
        QTest::newRow("a folder is not a file") << "rsc"
                                                << "!not found";
        // From package/rsc two steps up is the temporary folder, where secret.txt lies. The error
        // must say "leaves"; a plain "not found" does not pass.
        QTest::newRow("relative escape") << "rsc/../../secret.txt"
                                         << "!leaves";
        QTest::newRow("relative escape, encoded") << "rsc/%2e%2e/%2E%2E/secret.txt"
                                                  << "!leaves";
        QTest::newRow("storage escape") << "vimbrel-storage:/vimbrel/../../secret.txt"
                                        << "!leaves";
        // Two steps up from vimbrel/rsc end at the storage root itself, not above it, and this
        // must be refused all the same.
        QTest::newRow("storage escape, encoded")
            << "vimbrel-storage:/vimbrel/rsc/%2e%2e/%2E%2E/secret.txt"
            << "!leaves";
        // After two slashes "evil" is a host, not the first folder of the path.
        QTest::newRow("storage with a host") << "vimbrel-storage://evil/vimbrel/rsc/x"
                                             << "!with a host";
        QTest::newRow("unsupported scheme") << "ftp://127.0.0.1/x.txt"
                                            << "!unsupported";
        QTest::newRow("empty") << ""
                               << "!empty";
    }

    void addresses() {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        QtHost host;
        host.set_log_echo(false);
        host.set_base_dir(base_);
        host.set_storage_root(storage_);
        Outcome out;
        // `load` is not used again but must stay in scope, or the load would be cancelled before
        // it reports.
        auto load = load_into(host, address.toStdString(), out);
        // Never reported from inside the call that started it.
        QVERIFY(!out.finished());
        // Counted as pending even when the address can only fail, such as the empty one: errors
        // arrive later, by the same route as results.
        QCOMPARE(host.pending_loads(), 1);
        QVERIFY(host.wait_for_loads(10000));
        QVERIFY(out.finished());
        if (expected.startsWith('!')) {
            // Exactly one outcome is allowed. QVERIFY2 returns from the test when it fails, so the
            // error can be dereferenced below.
            QVERIFY2(out.error && !out.text, address.toUtf8());
            QVERIFY2(QString::fromStdString(*out.error).contains(expected.mid(1)),
                     out.error->c_str());
        } else {
            QVERIFY2(out.text, out.error ? out.error->c_str() : "no outcome");
            QCOMPARE(QString::fromStdString(*out.text), expected);
        }
    }

    // The same address loads in addresses(), where a storage root is set; without one it has to
    // report an error rather than stay silent.
    void storage_needs_a_root() {
        QtHost host;
        host.set_log_echo(false);
        Outcome out;
        auto load = load_into(host, "vimbrel-storage:/vimbrel/rsc/song%20one.txt", out);
        QVERIFY(host.wait_for_loads(10000));
        QVERIFY(out.error);
    }

    void cancel_detaches() {
        QtHost host;
        host.set_log_echo(false);
        host.set_base_dir(base_);
        // Three ways to be silenced: cancel() on a load that would succeed, a dropped handle, and
        // cancel() on a load that would fail.
        Outcome cancelled, dropped, failing;
        auto a = load_into(host, "rsc/a%20b.txt", cancelled);
        auto b = load_into(host, "rsc/a%20b.txt", dropped);
        auto c = load_into(host, "rsc/none.txt", failing);
        QCOMPARE(host.pending_loads(), 3);
        a->cancel();
        b.reset();  // destroying the handle cancels too
        c->cancel();
        // The count falls within the cancelling calls themselves, before the event loop has run.
        QCOMPARE(host.pending_loads(), 0);
        // With everything cancelled there is nothing left to wait for. This later load of the same
        // file gives the earlier ones time to report wrongly.
        Outcome witness;
        auto w = load_into(host, "rsc/a%20b.txt", witness);
        QVERIFY(host.wait_for_loads(10000));
        QVERIFY(witness.text);
        // Keeps the event loop running a little longer, so that a late report would still be
        // caught.
        QTest::qWait(50);
        QVERIFY(!cancelled.finished());
        QVERIFY(!dropped.finished());
        QVERIFY(!failing.finished());
        a->cancel();  // again: no effect
    }

    void cancel_inside_own_callback_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("when");  // the callback that drops the load's handle
        QTest::newRow("on completion") << "rsc/a%20b.txt"
                                       << "done";
        QTest::newRow("on failure") << "rsc/none.txt"
                                    << "failed";
        QTest::newRow("on progress") << "big.bin"
                                     << "progress";
    }

    void cancel_inside_own_callback() {
        // The engine replaces a load's handle from inside that load's own callbacks.
        QFETCH(QString, address);
        QFETCH(QString, when);
        // Written before the host starts, for the progress row; the small text files serve the
        // other two.
        QVERIFY(test_support::write_file(base_ + "/big.bin", QByteArray(300 * 1024, 'x')));
        QtHost host;
        host.set_log_echo(false);
        host.set_base_dir(base_);
        tavik::LoadPtr handle;
        int calls = 0;
        auto drop = [&, when](const QString& which) {
            // Only the callback named by the row drops the handle, so a progress report in the
            // "done" row changes nothing.
            if (which != when) return;
            ++calls;
            // This runs inside the callback, so the load's handle goes away while one of its own
            // callbacks is still on the stack.
            handle.reset();
        };
        tavik::LoadCallbacks<std::vector<std::uint8_t>> cb;
        cb.progress = [drop](std::int64_t, std::int64_t) { drop("progress"); };
        cb.done = [drop](std::vector<std::uint8_t>) { drop("done"); };
        cb.failed = [drop](const std::string&) { drop("failed"); };
        // Relies on no callback running inside load_bytes(): a reset() that early would find the
        // handle empty, and this assignment would then fill it and fail the check below.
        handle = host.load_bytes(address.toStdString(), std::move(cb));
        QVERIFY(host.wait_for_loads(10000));
        QTest::qWait(20);
        // One call and no more: after a drop on progress, neither further progress nor completion
        // may follow.
        QCOMPARE(calls, 1);
        QVERIFY(!handle);
        QCOMPARE(host.pending_loads(), 0);
    }

    void chained_loads_keep_pending() {
        // A completion that starts the next load: the count never touches 0 in between, so a
        // tool holding its clock for loads never sees a gap.
        QtHost host;
        host.set_log_echo(false);
        host.set_base_dir(base_);
        QSignalSpy settled(&host, &QtHost::loads_settled);
        Outcome second;
        tavik::LoadPtr next;
        tavik::LoadCallbacks<std::string> cb;
        // The new handle is stored outside the lambda; as a local it would be destroyed on return
        // and cancel the second load. The first load must still count as pending while this runs.
        cb.done = [&](std::string) { next = load_into(host, "rsc/a%20b.txt", second); };
        auto first = host.load_text("rsc/a%20b.txt", std::move(cb));
        QVERIFY(host.wait_for_loads(10000));
        QVERIFY(second.text);
        // A count that reached 0 between the two loads would have given a second signal.
        QCOMPARE(settled.count(), 1);
    }

    void bytes_and_progress() {
        QtHost host;
        host.set_log_echo(false);
        host.set_base_dir(base_);
        QByteArray big(300 * 1024, 'x');
        // A zero byte at the very start shows up any step that treats the data as a C string.
        big[0] = '\0';
        QVERIFY(test_support::write_file(base_ + "/big.bin", big));
        std::vector<std::uint8_t> got;
        // -1 is no real count, so it would show that progress was never reported.
        std::int64_t last_loaded = -1, last_total = -1;
        tavik::LoadCallbacks<std::vector<std::uint8_t>> cb;
        cb.progress = [&](std::int64_t l, std::int64_t t) {
            last_loaded = l;
            last_total = t;
        };
        cb.done = [&](std::vector<std::uint8_t> v) { got = std::move(v); };
        auto load = host.load_bytes("big.bin", std::move(cb));
        QVERIFY(host.wait_for_loads(10000));
        QCOMPARE(got.size(), std::size_t(big.size()));
        QCOMPARE(got[0], std::uint8_t(0));
        // The last report must be the complete one, with loaded and total both 307200.
        QCOMPARE(last_loaded, std::int64_t(big.size()));
        QCOMPARE(last_total, std::int64_t(big.size()));
    }

    void http_success() {
        TinyServer server(
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n"
            "Connection: close\r\n\r\nhello");
        // The server lives on the test's own thread and can only answer while wait_for_loads()
        // runs the event loop.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QtHost host;
        host.set_log_echo(false);
        Outcome out;
        // listen() was given no port and picks a free one, so the address can only be built after
        // it.
        const auto url = "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/a%20b.txt";
        auto load = load_into(host, url, out);
        QVERIFY(host.wait_for_loads(20000));
        QVERIFY2(out.text, out.error ? out.error->c_str() : "no outcome");
        QCOMPARE(*out.text, std::string("hello"));
        // Unlike a file address, the path must go out still encoded: a bare space would break the
        // request line.
        QVERIFY(server.request_.startsWith("GET /a%20b.txt HTTP/1.1"));
    }

    void http_failures_data() {
        QTest::addColumn<QByteArray>("reply");
        // An empty reply makes TinyServer drop the connection.
        QTest::newRow("connection dropped") << QByteArray();
        // A complete, well-formed answer with an empty body: it must count as a failure, not as an
        // empty text.
        QTest::newRow("not found") << QByteArray(
            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }

    void http_failures() {
        QFETCH(QByteArray, reply);
        TinyServer server(reply);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QtHost host;
        host.set_log_echo(false);
        Outcome out;
        auto load =
            load_into(host, "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/x", out);
        QVERIFY(host.wait_for_loads(20000));
        QVERIFY(out.error);
        QVERIFY(!out.text);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output is included below it; without that
// its meta-object would be missing at link time.
QTEST_MAIN(TestLoads)
#include "test_loads.moc"
