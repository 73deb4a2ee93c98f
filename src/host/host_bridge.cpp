/*
 * Takes the page's calls from the web channel, decides whether and where each may run, and sends
 * the answer back under the call's number. invoke() tests the page's origin first, then the access
 * rules for plugin commands, and only then looks for a handler. The listen and unlisten commands
 * are answered here, because they fill the listener table that hasListener() reads. A new document
 * empties that table and raises the document number, which cuts off answers still owed to the old
 * one. Values become JSON text on the way out and are parsed on the way in.
 */
#include "host_bridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "argument_rules.h"
#include "main_window.h"
#include "page_access.h"
#include "web_page.h"

namespace quorvane {
namespace {

const QString kPluginPrefix = QStringLiteral("plugin:");
const QString kListen = QStringLiteral("plugin:event|listen");
const QString kUnlisten = QStringLiteral("plugin:event|unlisten");

QString toJsonText(const QJsonValue& value) {
    // A document holds only arrays and objects; wrapping keeps scalars exact.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Drops the outer brackets: the string a is written as the five bytes ["a"], and the three
    // from index 1 are "a".
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// Malformed text gives null, not an error. Empty text would give an empty array and an undefined
// value, so invoke() turns it into null beforehand.
QJsonValue fromJsonText(const QString& text) {
    const auto document = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"));
    return document.isArray() ? document.array().at(0) : QJsonValue();
}

}  // namespace

HostBridge::HostBridge(MainWindow& window, const PageAccess& access)
    : QObject(&window), window_(window), access_(access) {}

void HostBridge::addHandler(CommandHandler* handler) {
    handlers_.push_back(handler);
}

void HostBridge::emitEvent(const QString& name, const QJsonValue& payload) {
    emit hostEvent(name, toJsonText(payload));
}

// Unlisten can leave an empty set under the name, so finding the name is not enough.
bool HostBridge::hasListener(const QString& name) const {
    const auto found = listeners_.find(name);
    return found != listeners_.end() && !found->second.empty();
}

void HostBridge::documentStarted() {
    listeners_.clear();
    ++document_;
}

bool HostBridge::callerIsLocalPage() const {
    return isLocalOrigin(window_.view()->page()->url());
}

CommandHandler* HostBridge::handlerFor(const QString& command) const {
    for (auto* handler : handlers_) {
        if (handler->handles(command)) return handler;
    }
    return nullptr;
}

// Handler numbers form a set per event: listening twice with 5 counts once, and one unlisten with
// eventId 5 removes it. Unlisten for an unknown event or number still succeeds.
CommandResult HostBridge::runEventCommand(const CommandCall& call) {
    const QJsonObject args = call.args.toObject();
    const QString event = args.value(QLatin1String("event")).toString();
    if (event.isEmpty()) return CommandResult::failure(QStringLiteral("%1: missing event").arg(call.name));
    if (call.name == kListen) {
        const qint64 handler = args.value(QLatin1String("handler")).toInteger();
        listeners_[event].insert(handler);
        return CommandResult::success(double(handler));
    }
    auto found = listeners_.find(event);
    if (found != listeners_.end()) found->second.erase(args.value(QLatin1String("eventId")).toInteger());
    return CommandResult::success();
}

void HostBridge::invoke(int callId, const QString& command, const QString& argsJson) {
    // The bridge belongs to the window and goes with it, so a handler that answers later must be
    // able to notice that.
    QPointer<HostBridge> self(this);
    // A call still running when its document goes away must not settle the new document's call
    // that happens to carry the same number.
    auto reply = [self, callId, document = document_](const CommandResult& result) {
        // A call made while document_ was 1 is dropped once it is 2, even if both documents use
        // call number 7.
        if (!self || self->document_ != document) return;
        const QJsonValue value = result.ok ? result.value : QJsonValue(arguments::shortenedMessage(result.error));
        emit self->settled(callId, result.ok, toJsonText(value));
    };
    if (!callerIsLocalPage()) {
        reply(CommandResult::failure(QStringLiteral("%1 not allowed: not a local page").arg(command)));
        return;
    }
    CommandCall call{command, argsJson.isEmpty() ? QJsonValue() : fromJsonText(argsJson), window_, nullptr, {}, {}};

    // The host's own commands need no grant; every service command passes the access check.
    if (!command.startsWith(kPluginPrefix)) {
        if (auto* handler = handlerFor(command)) handler->run(call, reply);
        else reply(CommandResult::failure(QStringLiteral("command %1 not found").arg(command)));
        return;
    }
    // Comes before the listen and unlisten branch too, so a refused page cannot add itself as a
    // listener.
    if (const auto refusal = access_.check(call, window_.label(), true)) {
        reply(CommandResult::failure(*refusal));
        return;
    }
    if (command == kListen || command == kUnlisten) {
        reply(runEventCommand(call));
        return;
    }
    if (auto* handler = handlerFor(command)) handler->run(call, reply);
    else reply(CommandResult::failure(QStringLiteral("command %1 not found").arg(command)));
}

}  // namespace quorvane
