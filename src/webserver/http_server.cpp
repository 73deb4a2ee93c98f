#include "http_server.h"

#include <QTcpSocket>
#include <QUrl>

#include <memory>
#include <optional>

#include "asset_response.h"
#include "asset_table.h"

namespace quorvane {
namespace {

constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

struct Request {
    QByteArray method;
    QByteArray target;
    bool keepAlive = true;
};

// Takes one complete request head off the front of the buffer, if there is one.
std::optional<Request> takeRequest(QByteArray& buffer) {
    const auto end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return std::nullopt;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    buffer.remove(0, end + 4);
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    request.keepAlive = requestLine.value(2) != "HTTP/1.0";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed().toLower();
        if (line.startsWith("connection:")) request.keepAlive = !line.contains("close");
    }
    return request;
}

QByteArray statusLine(int code) {
    switch (code) {
    case 200: return "HTTP/1.1 200 OK\r\n";
    case 404: return "HTTP/1.1 404 Not Found\r\n";
    case 405: return "HTTP/1.1 405 Method Not Allowed\r\n";
    default: return "HTTP/1.1 500 Internal Server Error\r\n";
    }
}

QByteArray respond(const AppContext& context, const Request& request) {
    int code = 200;
    QByteArray type = "text/plain; charset=utf-8";
    QByteArray body;
    QByteArray policy;
    if (request.method != "GET" && request.method != "HEAD") {
        code = 405;
        body = "method not allowed\n";
    } else {
        const QByteArray path = QUrl::fromPercentEncoding(request.target.split('?').value(0)).toUtf8();
        const std::string_view requestPath(path.constData(), size_t(path.size()));
        auto response = serveAsset(context, assets::catalog(), requestPath, PolicyDelivery::Header);
        if (response.status == AssetResponse::Status::Ok) {
            type = QByteArray(response.mediaType.data(), qsizetype(response.mediaType.size()));
            body = QByteArray(response.body.data(), qsizetype(response.body.size()));
            policy = QByteArray::fromStdString(response.contentPolicy);
        } else {
            code = response.status == AssetResponse::Status::NotFound ? 404 : 500;
            body = code == 404 ? "not found\n" : "damaged asset\n";
        }
    }
    QByteArray head = statusLine(code);
    head += "Content-Type: " + type + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Cache-Control: no-cache\r\n";
    head += "X-Content-Type-Options: nosniff\r\n";
    if (!policy.isEmpty()) head += "Content-Security-Policy: " + policy + "\r\n";
    head += request.keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    return request.method == "HEAD" ? head : head + body;
}

}  // namespace

HttpServer::HttpServer(const AppContext& context, QObject* parent) : QObject(parent), context_(context) {
    connect(&server_, &QTcpServer::newConnection, this, &HttpServer::accept);
}

bool HttpServer::listen(const QHostAddress& address, quint16 port) {
    return server_.listen(address, port);
}

void HttpServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // A response goes out whole at once: without this the last piece of each one waits for
        // the browser's delayed acknowledgement of the piece before it.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            while (auto request = takeRequest(*buffer)) {
                socket->write(respond(context_, *request));
                if (!request->keepAlive) {
                    socket->disconnectFromHost();
                    return;
                }
            }
            if (buffer->size() > kMaxHeaderBytes) socket->disconnectFromHost();
        });
    }
}

}  // namespace quorvane
