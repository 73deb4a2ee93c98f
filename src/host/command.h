// A command sent by the page through __HOST__, and how its answer goes back.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <functional>

#include "app_context.h"

namespace quorvane {

class MainWindow;

struct CommandResult {
    bool ok = true;
    QJsonValue value;
    QString error;

    static CommandResult success(QJsonValue value = QJsonValue::Null) { return {true, std::move(value), {}}; }
    static CommandResult failure(QString error) { return {false, QJsonValue::Null, std::move(error)}; }
};

// Called exactly once per command, possibly later (after a dialog, a download).
using CommandReply = std::function<void(CommandResult)>;

struct CommandCall {
    QString name;
    QJsonValue args;
    MainWindow& window;           // the calling window
    const Grant* grant = nullptr;  // for service commands: the grant that allowed it
    QString path;                  // the checked target of a file command: absolute, links resolved
    QUrl url;                      // the checked target of a URL command

    QString text(const char* key) const { return args.toObject().value(QLatin1String(key)).toString(); }
};

class CommandHandler {
public:
    virtual ~CommandHandler() = default;
    virtual bool handles(const QString& command) const = 0;
    virtual void run(const CommandCall& call, CommandReply reply) = 0;
};

}  // namespace quorvane
