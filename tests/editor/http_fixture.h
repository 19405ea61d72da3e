// A tiny HTTP server on 127.0.0.1 for the network client's tests: answers by path, keeps what it
// received, and can stay silent to make a request stall.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

struct HttpFixture {
    struct Received {
        QByteArray method, path, headers, body;
    };
    // "/silent..." never answers; "/status/NNN" answers NNN; anything else 200 with "hello",
    // unless `answer` gives another status (-1: no answer).
    HttpFixture();
    ~HttpFixture();
    QString base() const;
    QList<Received> received;  // all but the house advert's request
    std::function<int(const Received&)> answer;
    QMap<QByteArray, QByteArray> bodies;  // the body of a 200 answer by path, else "hello"

  private:
    void on_data(QTcpSocket* socket);
    QTcpServer server_;
};
