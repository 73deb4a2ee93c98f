/*
 * Finds out at start whether another instance is running and, if so, passes this start's arguments
 * to it. A false result from setup tells the caller to end; otherwise this process listens for
 * later starts. The message is one line of compact JSON with "argv" and "cwd", confirmed by a
 * short answer line. On the listening side each connection is read in receive, which needs attach
 * to have set app_ before it can pass the data on.
 */
#include "single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <unistd.h>

#include <cstdio>

#include "host_application.h"
#include "host_paths.h"

namespace quorvane {
namespace {

constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 5000;
constexpr int kLockMs = 10000;
constexpr qsizetype kMaxMessageBytes = 1024 * 1024;
const QByteArray kAnswer = "ok\n";

}  // namespace

SingleInstanceService::SingleInstanceService(const AppContext& context) {
    const QString name = identifierText(context) + QLatin1Char('-') + QString::number(getuid());
    const QDir runtime(userRuntimeDir());
    serverName_ = runtime.filePath(name + QStringLiteral(".sock"));
    lockPath_ = runtime.filePath(name + QStringLiteral(".lock"));
}

SingleInstanceService::~SingleInstanceService() = default;

bool SingleInstanceService::setup() {
    // The lock keeps two launches at the same moment from both becoming the first.
    QLockFile lock(lockPath_);
    // Waits up to 10 seconds. Once taken, the lock is held until setup returns, so the probe, the
    // removal and the listening form one step for other launches.
    lock.tryLock(kLockMs);
    if (handOverToRunningInstance()) return false;

    // Must follow the failed hand-over: removing the socket of a live instance would cut it off
    // from later starts.
    QLocalServer::removeServer(serverName_);  // left behind by a program that did not end cleanly
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(serverName_)) {
        std::fprintf(stderr, "warning: single-instance socket %s: %s\n", qPrintable(serverName_),
                     qPrintable(server_->errorString()));
        server_.reset();
        // The program still starts without a socket, but later launches then cannot find it.
        return true;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstanceService::accept);
    return true;
}

bool SingleInstanceService::handOverToRunningInstance() {
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(kConnectMs)) return false;
    const QJsonObject message{
        {QStringLiteral("argv"), QJsonArray::fromStringList(QCoreApplication::arguments())},
        {QStringLiteral("cwd"), QDir::currentPath()},
    };
    // Compact JSON escapes line breaks inside strings, so the one added here can only mean the end
    // of the message.
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    socket.waitForBytesWritten(kAnswerMs);
    QByteArray answer;
    while (!answer.endsWith('\n') && socket.waitForReadyRead(kAnswerMs)) answer += socket.readAll();
    // The connection alone decides: without the expected answer there is a warning, yet this
    // launch still counts as handed over.
    if (answer != kAnswer) std::fputs("warning: the running instance did not confirm the hand-over\n", stderr);
    return true;
}

void SingleInstanceService::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { receive(socket); });
    }
}

void SingleInstanceService::receive(QLocalSocket* socket) {
    // Runs again whenever data arrives, so an unfinished line simply waits for the rest. More than
    // 1 MiB waiting drops the connection, even if it holds a full line.
    if (socket->bytesAvailable() > kMaxMessageBytes || !socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxMessageBytes) socket->abort();
        return;
    }
    const QJsonObject message = QJsonDocument::fromJson(socket->readLine()).object();
    socket->write(kAnswer);
    // Qt sends the bytes still waiting, here the answer, before it closes the connection.
    socket->disconnectFromServer();
    QStringList argv;
    for (const auto& argument : message.value(QLatin1String("argv")).toArray()) argv << argument.toString();
    if (app_) on_second_instance(*app_, argv, message.value(QLatin1String("cwd")).toString());
}

}  // namespace quorvane
