/*
 * Answers the one path command with the application data folder when the page names "AppData". The
 * comparison is case-sensitive, so "appdata" is refused as an unknown folder.
 */
#include "path_commands.h"

#include "host_paths.h"

namespace quorvane {

bool PathCommands::handles(const QString& command) const {
    return command == QLatin1String("plugin:path|resolve_directory");
}

void PathCommands::run(const CommandCall& call, CommandReply reply) {
    const QString directory = call.text("directory");
    if (directory == QLatin1String("AppData")) {
        reply(CommandResult::success(appDataDir(context_)));
        return;
    }
    reply(CommandResult::failure(QStringLiteral("unknown folder %1").arg(directory)));
}

}  // namespace quorvane
