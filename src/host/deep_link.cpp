/*
 * Holds the latest product URL and gives it to the page in two ways. A page that loads after the
 * link arrived asks with get_current; a running page gets the event sent by offer.
 */
#include "deep_link.h"

#include <QCoreApplication>
#include <QJsonArray>

#include "host_application.h"
#include "scheme_registration.h"
#include "url_scheme.h"

namespace quorvane {

bool DeepLinkService::setup() {
    current_ = url_scheme::deepLinkFromArguments(QCoreApplication::arguments(), context_.urlSchemes);
    return true;
}

bool DeepLinkService::handles(const QString& command) const {
    return command == QLatin1String("plugin:deep-link|get_current");
}

void DeepLinkService::run(const CommandCall&, CommandReply reply) {
    reply(CommandResult::success(current_ ? QJsonValue(QJsonArray{*current_}) : QJsonValue(QJsonValue::Null)));
}

void DeepLinkService::offer(const QStringList& arguments) {
    const auto link = url_scheme::deepLinkFromArguments(arguments, context_.urlSchemes);
    if (!link) return;
    // Stored before the event goes out, so a page that reacts with get_current already sees the
    // new link.
    current_ = link;
    if (app_) app_->emitEvent(QLatin1String(kNewUrlEvent), QJsonArray{*link});
}

std::optional<QString> DeepLinkService::registerScheme() const {
    return registerUrlSchemes(context_, QCoreApplication::applicationFilePath());
}

}  // namespace quorvane
