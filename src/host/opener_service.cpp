#include "opener_service.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace quorvane {
namespace {

const QString kOpenUrl = QStringLiteral("plugin:opener|open_url");
const QString kOpenPath = QStringLiteral("plugin:opener|open_path");

}  // namespace

bool OpenerService::handles(const QString& command) const {
    return command == kOpenUrl || command == kOpenPath;
}

void OpenerService::run(const CommandCall& call, CommandReply reply) {
    QUrl target = call.url;
    if (call.name == kOpenPath) {
        if (!QFileInfo::exists(call.path)) {
            reply(CommandResult::failure(QStringLiteral("no such file: %1").arg(call.path)));
            return;
        }
        target = QUrl::fromLocalFile(call.path);
    }
    if (!QDesktopServices::openUrl(target)) {
        reply(CommandResult::failure(QStringLiteral("no program opens %1").arg(target.toString())));
        return;
    }
    reply(CommandResult::success());
}

}  // namespace quorvane
