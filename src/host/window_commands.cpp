#include "window_commands.h"

#include <QTimer>

#include "main_window.h"

namespace quorvane {

bool WindowCommands::handles(const QString& command) const {
    return command == QLatin1String("window_minimize") || command == QLatin1String("window_toggle_maximize") ||
           command == QLatin1String("window_close");
}

void WindowCommands::run(const CommandCall& call, CommandReply reply) {
    MainWindow& window = call.window;
    if (call.name == QLatin1String("window_minimize")) {
        window.showMinimized();
    } else if (call.name == QLatin1String("window_toggle_maximize")) {
        if (window.isMaximized()) window.showNormal();
        else window.showMaximized();
    } else {
        // Answer first: the close ends the process, and the page should not wait on it.
        QTimer::singleShot(0, &window, [&window] { window.close(); });
    }
    reply(CommandResult::success());
}

}  // namespace quorvane
