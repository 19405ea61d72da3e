// The online parts' HTTP client against a real local server: answers and failures, stalls,
// streamed multipart files, aborts, and the count of outstanding work that `settle` waits on.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "editor/online/network_client.h"
#include "http_fixture.h"

using vimbrel::editor::online::NetworkClient;
using vimbrel::editor::online::Reply;

// Sends real requests from a NetworkClient to an HttpFixture on the local machine and checks both
// ends: the Reply given to the callback and the bytes the server received. A request returns at
// once and its callback comes from the event loop, which `wait_until_settled` runs until nothing
// is outstanding or the time is up. The client's count goes up with a request or a Hold and comes
// down at its end, and `settled` is emitted when it reaches zero. Objects captured by the
// callbacks are declared in the test, so they must last until that wait has ended.
class TestNetworkClient : public QObject {
    Q_OBJECT

  private slots:
    void answers_and_failures_are_each_reported_once() {
        HttpFixture server;
        NetworkClient client;
        QSignalSpy settled(&client, &NetworkClient::settled);
        std::vector<Reply> replies;
        auto keep = [&](const Reply& r) { replies.push_back(r); };
        client.get(QUrl(server.base() + "/ok"), keep);
        client.get(QUrl(server.base() + "/status/404"), keep);
        client.get(QUrl(server.base() + "/status/403"), keep);
        // A port nobody listens on: no connection.
        QTcpServer closed;
        // Port 0 lets the system choose a free one. Closing the socket again leaves a port number
        // that was just free, so the connection is refused quickly and does not depend on a fixed
        // port.
        closed.listen(QHostAddress::LocalHost, 0);
        const quint16 port = closed.serverPort();
        closed.close();
        client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), keep);
        // Counted as soon as `get` returns, before the event loop has had a chance to run any of
        // them.
        QCOMPARE(client.outstanding(), 4);
        QVERIFY(client.wait_until_settled(10000));
        QCOMPARE(settled.count(), 1);
        QCOMPARE(replies.size(), std::size_t(4));
        // The four replies may come in any order. Sorted by falling status they are 404, 403, the
        // good answer and 0, which the indices below rely on.
        std::sort(replies.begin(), replies.end(),
                  [](const Reply& a, const Reply& b) { return a.status > b.status; });
        QVERIFY(replies[2].ok);
        QCOMPARE(replies[2].body, QByteArray("hello"));
        QCOMPARE(replies[0].status, 404);
        QVERIFY(!replies[0].ok && !replies[0].refused() && !replies[0].error_text.isEmpty());
        QCOMPARE(replies[1].status, 403);
        // `refused` speaks of the server's answer: true for 403, false for 404, and false for the
        // connection that was refused, where no HTTP answer came and the status stays 0.
        QVERIFY(!replies[1].ok && replies[1].refused());
        QCOMPARE(replies[3].status, 0);
        QVERIFY(!replies[3].ok && !replies[3].refused());
        QCOMPARE(replies[3].error, QNetworkReply::ConnectionRefusedError);
    }

    void a_request_without_progress_fails_after_the_stall_time() {
        HttpFixture server;
        NetworkClient client;
        // Far shorter than the 10 seconds of the wait below, so the wait ends because the client
        // gave up on the request and not because its own time ran out.
        client.set_stall_ms(300);
        std::optional<Reply> reply;
        client.get(QUrl(server.base() + "/silent"), [&](const Reply& r) { reply = r; });
        QVERIFY(client.wait_until_settled(10000));
        QVERIFY(reply && reply->stalled && !reply->ok);
        QVERIFY(reply->error_text.contains("no progress"));
    }

    void a_file_goes_as_a_multipart_part_with_its_fields_and_progress() {
        HttpFixture server;
        NetworkClient client;
        QTemporaryDir dir;
        QByteArray bytes(300000, '\0');
        // The values run through 0 to 250 and repeat every 251 bytes, so zeros and line-break
        // bytes are among them and the repeat does not line up with buffers whose size is a power
        // of two. A part cut at a zero or a misplaced block would fail the comparison.
        for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 % 251);
        QFile f(dir.filePath("pic.jpg"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        // Closed before posting, so that the buffered bytes are in the file when the client reads
        // it.
        f.close();
        QSignalSpy labelled(&client, &NetworkClient::transfer_progress);
        std::vector<std::pair<qint64, qint64>> reports;
        std::optional<Reply> reply;
        client.post_file(
            QUrl(server.base() + "/up"), {{"Name", "my show"}, {"FType", "image"}}, "Filedata",
            f.fileName(), "pic.jpg", [&](const Reply& r) { reply = r; },
            [&](qint64 s, qint64 t) { reports.emplace_back(s, t); }, "upload pic.jpg");
        QVERIFY(client.wait_until_settled(10000));
        QVERIFY(reply && reply->ok);
        QCOMPARE(server.received.size(), 1);
        const QByteArray body = server.received[0].body;
        QVERIFY(server.received[0].headers.contains("multipart/form-data"));
        QVERIFY(body.contains("name=\"Name\"\r\n\r\nmy show\r\n"));
        QVERIFY(body.contains("name=\"FType\"\r\n\r\nimage\r\n"));
        QVERIFY(body.contains("name=\"Filedata\"; filename=\"pic.jpg\""));
        // The blank line before the bytes and the boundary right after them pin the part down from
        // both ends: nothing missing, nothing added.
        QVERIFY(body.contains("\r\n\r\n" + bytes + "\r\n--"));
        QVERIFY(!reports.empty());
        // The last report must reach the total, or a progress bar would stop short of its end.
        QCOMPARE(reports.back().first, reports.back().second);
        // Reported as the file's own bytes, not the form's around it.
        QCOMPARE(reports.back().second, qint64(bytes.size()));
        for (const auto& [sent, total] : reports) QVERIFY(sent >= 0 && sent <= total);
        // The signal goes out once for each call of the progress callback and carries the
        // request's label first, so a listener can tell transfers apart.
        QCOMPARE(labelled.count(), int(reports.size()));
        QCOMPARE(labelled.last().at(0).toString(), QString("upload pic.jpg"));
    }

    void a_form_encodes_every_reserved_character() {
        HttpFixture server;
        NetworkClient client;
        client.post_form(QUrl(server.base() + "/f"), {{"Bug", "a+b & c=d"}, {"Name", "Zoë"}},
                         [](const Reply&) {});
        QVERIFY(client.wait_until_settled(10000));
        QCOMPARE(server.received.size(), 1);
        // A bare + would be read back as a space, and a bare & or = would split the field, so they
        // go as %2B, %26 and %3D. The space goes as %20, and ë as its two UTF-8 bytes, C3 and AB.
        QCOMPARE(server.received[0].body, QByteArray("Bug=a%2Bb%20%26%20c%3Dd&Name=Zo%C3%AB"));
    }

    void a_missing_file_fails_later_and_an_abort_reports_nothing() {
        HttpFixture server;
        NetworkClient client;
        std::optional<Reply> missing;
        client.post_file(QUrl(server.base() + "/up"), {}, "Filedata", "/nonexistent/x.jpg", "x.jpg",
                         [&](const Reply& r) { missing = r; });
        // The failure is already known, but it is reported from the event loop like any other, so
        // a caller can finish its own setting up before its callback runs.
        QVERIFY(!missing);  // never inside the call
        // Aborted at its first progress report: no callback, and the count drops.
        QTemporaryDir dir;
        QFile f(dir.filePath("big.bin"));
        // Eight megabytes, so that the upload is still under way when its first progress report
        // comes and there is something left to abort.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(8 << 20, 'x')) == (8 << 20));
        f.close();
        bool called = false;
        // Declared ahead of the call because the progress callback captures it by reference. It
        // has its value by the time progress is reported, as reports come from the event loop and
        // not from inside `post_file`.
        NetworkClient::RequestPtr request;
        request = client.post_file(
            QUrl(server.base() + "/up"), {}, "Filedata", f.fileName(), "big.bin",
            [&](const Reply&) { called = true; }, [&](qint64, qint64) { request->abort(); });
        // Settles for both requests: the missing file by its late reply, the aborted one without
        // any callback.
        QVERIFY(client.wait_until_settled(10000));
        QVERIFY(missing && !missing->ok && missing->error_text.contains("/nonexistent/x.jpg"));
        QVERIFY(!called);
        QVERIFY(!request->running());
    }

    void a_chain_of_requests_and_held_work_settle_once_at_their_end() {
        HttpFixture server;
        NetworkClient client;
        QSignalSpy settled(&client, &NetworkClient::settled);
        int left = 3;
        // The function refers to itself by reference, so it has to stay in scope until the chain
        // has ended. Starting at 3, `left` falls to 2 and to 1, each time with a new request, and
        // then to 0, which stops it: three requests in all.
        std::function<void(const Reply&)> next = [&](const Reply&) {
            if (--left > 0) client.get(QUrl(server.base() + "/ok"), next);
        };
        NetworkClient::Hold hold = client.hold();
        client.get(QUrl(server.base() + "/ok"), next);
        // One for the hold and one for the first request; the rest of the chain is not started
        // yet.
        QCOMPARE(client.outstanding(), 2);
        // The chain ends well within this time, but the wait still runs out, which is why the
        // count below is 1 and no signal has come.
        QVERIFY(!client.wait_until_settled(1500));  // the hold keeps it outstanding
        QCOMPARE(left, 0);
        QCOMPARE(client.outstanding(), 1);
        QCOMPARE(settled.count(), 0);
        hold.release();
        QCOMPARE(client.outstanding(), 0);
        // Releasing the last piece of work emits the signal inside the call, without a turn of the
        // event loop.
        QCOMPARE(settled.count(), 1);
        QCOMPARE(server.received.size(), 3);
    }
};

QTEST_MAIN(TestNetworkClient)
#include "test_network_client.moc"
