// The page's end of the host: every __HOST__ call arrives here over the web channel, is checked
// to come from the local page of window "main", and goes to the handler that knows the command.
#pragma once

#include <QJsonValue>
#include <QObject>

#include <vector>

#include "command.h"

namespace quorvane {

class MainWindow;

class HostBridge : public QObject {
    Q_OBJECT

public:
    explicit HostBridge(MainWindow& window);

    void addHandler(CommandHandler* handler);
    // Sends a host event to the page's listeners (__HOST__.event.listen).
    void emitEvent(const QString& name, const QJsonValue& payload);

    // Values cross the channel as JSON text: the channel's own conversion of JSON values loses
    // nulls and bare strings.
public slots:
    void invoke(int callId, const QString& command, const QString& argsJson);

signals:
    void settled(int callId, bool ok, const QString& valueJson);
    void hostEvent(const QString& name, const QString& payloadJson);

private:
    bool callerIsLocalPage() const;

    MainWindow& window_;
    std::vector<CommandHandler*> handlers_;
};

}  // namespace quorvane
