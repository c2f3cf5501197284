#include "fake_http_server.hpp"

#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// A whole request once the headers and the announced body have arrived.
std::optional<HttpRequest> parseRequest(const QByteArray& data) {
    const int headerEnd = data.indexOf("\r\n\r\n");
    if (headerEnd < 0) return std::nullopt;
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    HttpRequest request;
    const QList<QByteArray> start = lines.first().trimmed().split(' ');
    request.method = start.value(0);
    request.target = start.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const int length = request.headers.value("content-length", "0").toInt();
    if (data.size() < headerEnd + 4 + length) return std::nullopt;
    request.body = data.mid(headerEnd + 4, length);
    return request;
}

}  // namespace

FakeHttpServer::FakeHttpServer(Handler h, quint16 port, const QHostAddress& address)
    : handler(std::move(h)), server_(new QTcpServer(this)) {
    server_->listen(address, port);
    serve();
}

FakeHttpServer::FakeHttpServer(Handler h, const QSslConfiguration& tls) : handler(std::move(h)), tls_(true) {
    auto* server = new QSslServer(this);
    server->setSslConfiguration(tls);
    server_ = server;
    server_->listen(QHostAddress::LocalHost);
    serve();
}

void FakeHttpServer::serve() {
    // Announced once a connection is ready to read: for TLS, after its handshake.
    connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto onData = [this, socket] {
                socket->setProperty("buffer", socket->property("buffer").toByteArray() + socket->readAll());
                const auto request = parseRequest(socket->property("buffer").toByteArray());
                if (!request) return;
                socket->setProperty("buffer", QByteArray());
                requests.append(*request);
                const HttpResponse response = handler(*request);
                if (response.hang) return;
                QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Answer\r\n";
                out += "Content-Type: " + response.contentType + "\r\n";
                out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
                QTimer::singleShot(response.delayMs, socket, [socket, out = out + response.body] {
                    socket->write(out);
                    socket->disconnectFromHost();
                });
            };
            connect(socket, &QTcpSocket::readyRead, this, onData);
            // A TLS connection may come with the request already read during its handshake.
            if (socket->bytesAvailable() > 0) onData();
        }
    });
}

bool FakeHttpServer::isListening() const { return server_->isListening(); }
quint16 FakeHttpServer::port() const { return server_->serverPort(); }
QString FakeHttpServer::baseUrl() const {
    return (tls_ ? QStringLiteral("https://127.0.0.1:%1") : QStringLiteral("http://127.0.0.1:%1")).arg(port());
}
