/*
 * Decides whether a page command may run and leaves the checked target in the call for its
 * handler. The check goes from the command's name to its grant, then to the argument holding the
 * target, and last to the test that fits the grant's scope. Paths chosen by the user join
 * fileScope_, the one scope that lives as long as the object, so later file checks accept them.
 */
#include "page_access.h"

#include <QDir>
#include <QJsonObject>

#include <array>

#include "host_paths.h"

namespace quorvane {
namespace {

// Which argument names the target of a scoped command. Scoped commands not listed here take no
// target (cancelling a request, for one).
struct TargetArgument {
    std::string_view service;
    std::string_view command;  // "*" for every command of the service
    const char* argument;
};
constexpr std::array kTargets = {
    TargetArgument{"fs", "*", "path"},
    TargetArgument{"http", "fetch", "url"},
    TargetArgument{"opener", "open_url", "url"},
    TargetArgument{"opener", "open_path", "path"},
};

// The first matching row wins: any "fs" command gives "path", "http" with "fetch" gives "url", and
// "http" with another command gives null, which means there is no target to check.
const char* targetArgument(const access::CommandName& name) {
    for (const auto& target : kTargets) {
        if (target.service == name.service && (target.command == "*" || target.command == name.command)) {
            return target.argument;
        }
    }
    return nullptr;
}

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

}  // namespace

PageAccess::PageAccess(const AppContext& context)
    : context_(context), fileScope_(context.capability.fileScope, scopeFolders(context)) {}

// An empty result means the command may run; a text is the refusal. The grant is filled before the
// target is looked at, so it can be set even when the target is then refused.
std::optional<QString> PageAccess::check(CommandCall& call, const QString& windowLabel, bool localPage) const {
    const auto name = access::parseCommandName(call.name.toStdString());
    if (!name) return QStringLiteral("command %1 not found").arg(call.name);
    call.grant = access::findGrant(context_.capability, windowLabel.toStdString(), localPage, *name);
    if (!call.grant) return QStringLiteral("%1 not allowed").arg(call.name);

    const char* argument = targetArgument(*name);
    if (call.grant->scope == GrantScope::None || call.grant->scope == GrantScope::CallingWindow || !argument) {
        return std::nullopt;
    }
    // Arguments that are not an object, a missing key and a value that is not a string all end in
    // the same refusal, since Qt turns the first two into an undefined value.
    const QJsonValue target = call.args.toObject().value(QLatin1String(argument));
    if (!target.isString()) return QStringLiteral("%1: missing %2").arg(call.name, QLatin1String(argument));
    const std::string value = target.toString().toStdString();
    const std::filesystem::path base = QDir::currentPath().toStdString();

    switch (call.grant->scope) {
    case GrantScope::Files: {
        const auto checked = fileScope_.check(value, base);
        if (!checked) return text(checked.error);
        // The handler gets the path as the scope returned it, not the page's text, so the path
        // that was checked is the one used.
        call.path = QString::fromStdString(checked.value->string());
        return std::nullopt;
    }
    case GrantScope::Paths: {
        // Built for each call because the patterns belong to this grant. Paths the user chose do
        // not count here; they are added to fileScope_ alone.
        const access::PathScope scope(call.grant->patterns, scopeFolders(context_));
        const auto checked = scope.check(value, base);
        if (!checked) return text(checked.error);
        call.path = QString::fromStdString(checked.value->string());
        return std::nullopt;
    }
    case GrantScope::Urls: {
        const auto checked = access::checkUrl(value, call.grant->patterns);
        if (!checked) return text(checked.error);
        call.url = *checked.value;
        return std::nullopt;
    }
    // Both values have already returned above; they are named here only for the switch.
    case GrantScope::None:
    case GrantScope::CallingWindow:
        break;
    }
    return std::nullopt;
}

access::Checked<std::filesystem::path> PageAccess::checkFile(const QString& path) const {
    return fileScope_.check(path.toStdString(), QDir::currentPath().toStdString());
}

void PageAccess::allowChosenPath(const QString& path) {
    const auto resolved = access::resolvePath(path.toStdString(), QDir::currentPath().toStdString());
    // A path that cannot be resolved is dropped without a message and leaves the scope as it was.
    if (resolved) fileScope_.allowExact(*resolved.value);
}

}  // namespace quorvane
