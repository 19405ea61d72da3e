// A tiny HTTP server on 127.0.0.1 for the network client's tests: answers by path, keeps what it
// received, and can stay silent to make a request stall.
#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

struct HttpFixture {
    struct Received {
        QByteArray method, path, headers, body;
    };
    // "/silent..." never answers; "/status/NNN" answers NNN; anything else 200 with "hello".
    HttpFixture();
    ~HttpFixture();
    QString base() const;
    QList<Received> received;

  private:
    void on_data(QTcpSocket* socket);
    QTcpServer server_;
};
