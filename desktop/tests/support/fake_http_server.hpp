#pragma once
// A small HTTP/1.1 server on loopback for the tests: each request goes to a handler that picks
// the answer; every request is recorded.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <functional>

class QTcpServer;

struct HttpRequest {
    QByteArray method;
    QByteArray target;                  // path and query
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    bool hang = false;  // never answer
    int delayMs = 0;    // answer after this long
};

class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit FakeHttpServer(Handler handler, quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost);
    // HTTPS on loopback with this certificate and key.
    FakeHttpServer(Handler handler, const QSslConfiguration& tls);

    bool isListening() const;
    quint16 port() const;
    QString baseUrl() const;  // "http://127.0.0.1:<port>", or "https://…" with TLS
    QList<HttpRequest> requests;
    Handler handler;

private:
    void serve();

    QTcpServer* server_;
    bool tls_ = false;
};
