// Serves the embedded front end over plain HTTP on loopback, for a browser: the same asset
// table and policy as the desktop host, with the policy as a real response header.
#pragma once

#include <QTcpServer>

#include "app_context.h"

namespace quorvane {

class HttpServer : public QObject {
    Q_OBJECT

public:
    explicit HttpServer(const AppContext& context, QObject* parent = nullptr);
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return server_.serverPort(); }
    QString errorString() const { return server_.errorString(); }

private:
    void accept();

    const AppContext& context_;
    QTcpServer server_;
};

}  // namespace quorvane
