/*
 * Listens on the loopback interface and answers HTTP requests as the event loop delivers their
 * bytes. Each socket carries its unparsed bytes in a dynamic property, so a request that arrives
 * in pieces is put together before it is recorded and answered. The path gives the status unless
 * the test's own function overrides it, and a negative status leaves the connection open without a
 * reply.
 */
#include "http_fixture.h"

#include <QHostAddress>

HttpFixture::HttpFixture() {
    // Port 0 lets the system pick a free one; base() reads back which.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        while (QTcpSocket* s = server_.nextPendingConnection())
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { on_data(s); });
    });
}

HttpFixture::~HttpFixture() {
    server_.close();
}

QString HttpFixture::base() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

void HttpFixture::on_data(QTcpSocket* s) {
    QByteArray buffer = s->property("buffer").toByteArray() + s->readAll();
    s->setProperty("buffer", buffer);
    const qsizetype head_end = buffer.indexOf("\r\n\r\n");
    if (head_end < 0) return;
    const QByteArray head = buffer.left(head_end);
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n'))
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    // The 4 is the blank line: a 60-byte head with a length of 5 waits for 69 bytes.
    if (buffer.size() < head_end + 4 + length) return;
    const QList<QByteArray> first = head.left(head.indexOf("\r\n")).split(' ');
    Received r{first.value(0), first.value(1), head, buffer.mid(head_end + 4, length)};
    s->setProperty("buffer", buffer.mid(head_end + 4 + length));
    // The editor asks for its house advert at every start: that request is not what these
    // tests count, so it gets "none" and is not kept.
    if (r.path == "/house/ad.php") {
        s->write("HTTP/1.1 404 X\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n");
        return;
    }
    received << r;
    int status = 200;
    // "/status/" has 8 characters, so "/status/503" gives 503.
    if (r.path.startsWith("/status/")) status = r.path.mid(8).toInt();
    if (r.path.startsWith("/silent")) status = -1;
    if (answer) status = answer(r);
    if (status < 0) return;
    const QByteArray body = status != 200 ? QByteArray("no") : bodies.value(r.path, "hello");
    s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " +
             QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body);
}
