#include "host_bridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "asset_scheme_handler.h"
#include "main_window.h"

namespace quorvane {

HostBridge::HostBridge(MainWindow& window) : QObject(&window), window_(window) {}

void HostBridge::addHandler(CommandHandler* handler) {
    handlers_.push_back(handler);
}

namespace {

QString toJsonText(const QJsonValue& value) {
    // A document holds only arrays and objects; wrapping keeps scalars exact.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

QJsonValue fromJsonText(const QString& text) {
    const auto document = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"));
    return document.isArray() ? document.array().at(0) : QJsonValue();
}

}  // namespace

void HostBridge::emitEvent(const QString& name, const QJsonValue& payload) {
    emit hostEvent(name, toJsonText(payload));
}

bool HostBridge::callerIsLocalPage() const {
    const QUrl url = window_.view()->page()->url();
    return url.scheme() == QLatin1String(kHostScheme) && url.host() == QLatin1String(kHostName) &&
           window_.label() == QLatin1String("main");
}

void HostBridge::invoke(int callId, const QString& command, const QString& argsJson) {
    const QJsonValue args = argsJson.isEmpty() ? QJsonValue() : fromJsonText(argsJson);
    QPointer<HostBridge> self(this);
    auto reply = [self, callId](const CommandResult& result) {
        if (!self) return;
        emit self->settled(callId, result.ok, toJsonText(result.ok ? result.value : QJsonValue(result.error)));
    };
    if (!callerIsLocalPage()) {
        reply(CommandResult::failure(QStringLiteral("command %1 not allowed: not a local page").arg(command)));
        return;
    }
    for (auto* handler : handlers_) {
        if (handler->handles(command)) {
            handler->run(CommandCall{command, args, window_}, reply);
            return;
        }
    }
    reply(CommandResult::failure(QStringLiteral("command %1 not found").arg(command)));
}

}  // namespace quorvane
