// The page's end of the host: every __HOST__ call arrives here over the web channel, passes the
// access check and goes to the handler that knows the command. Host events go the other way.
#pragma once

#include <QJsonValue>
#include <QObject>

#include <map>
#include <set>
#include <vector>

#include "command.h"

namespace quorvane {

class MainWindow;
class PageAccess;

class HostBridge : public QObject {
    Q_OBJECT

public:
    HostBridge(MainWindow& window, const PageAccess& access);

    void addHandler(CommandHandler* handler);
    // Sends a host event to the page's listeners (__HOST__.event.listen).
    void emitEvent(const QString& name, const QJsonValue& payload);
    // Whether the current document listens to the event.
    bool hasListener(const QString& name) const;

    // Values cross the channel as JSON text: the channel's own conversion of JSON values loses
    // nulls and bare strings.
public slots:
    void invoke(int callId, const QString& command, const QString& argsJson);
    // A new document has connected: the listeners of the previous one are gone.
    void documentStarted();

signals:
    void settled(int callId, bool ok, const QString& valueJson);
    void hostEvent(const QString& name, const QString& payloadJson);

private:
    bool callerIsLocalPage() const;
    CommandHandler* handlerFor(const QString& command) const;
    CommandResult runEventCommand(const CommandCall& call);

    MainWindow& window_;
    const PageAccess& access_;
    std::vector<CommandHandler*> handlers_;
    std::map<QString, std::set<qint64>> listeners_;
    quint64 document_ = 0;  // counts the documents that have connected
};

}  // namespace quorvane
