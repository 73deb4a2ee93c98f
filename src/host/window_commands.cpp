/*
 * Maps the page's command names onto a small set of window actions and carries them out on the
 * window the call came from. The dispatcher asks handles() first and passes accepted calls to
 * run(); both look the name up in the same table, so a new command needs a table row and a case in
 * the switch. Each call is answered through its reply exactly once.
 */
#include "window_commands.h"

#include <QWindow>

#include <array>

#include "host_application.h"
#include "main_window.h"

namespace quorvane {
namespace {

enum class Action { Minimize, ToggleMaximize, Maximize, Unmaximize, IsMaximized, Close, StartDragging };

struct WindowCommand {
    const char* name;
    Action action;
};

constexpr std::array kCommands = {
    WindowCommand{"window_minimize", Action::Minimize},
    WindowCommand{"window_toggle_maximize", Action::ToggleMaximize},
    WindowCommand{"window_close", Action::Close},
    WindowCommand{"plugin:window|minimize", Action::Minimize},
    WindowCommand{"plugin:window|maximize", Action::Maximize},
    WindowCommand{"plugin:window|unmaximize", Action::Unmaximize},
    WindowCommand{"plugin:window|is_maximized", Action::IsMaximized},
    WindowCommand{"plugin:window|close", Action::Close},
    WindowCommand{"plugin:window|start_dragging", Action::StartDragging},
};

const WindowCommand* find(const QString& name) {
    // The match is exact and case-sensitive over a short linear scan; a null result is what
    // handles() turns into false.
    for (const auto& command : kCommands) {
        if (name == QLatin1String(command.name)) return &command;
    }
    return nullptr;
}

// A minimised window keeps whether it was maximized; the state change leaves that alone.
void setMaximized(MainWindow& window, bool maximized) {
    // Both bits go, so a minimised window comes back to the screen whichever way it is set; other
    // state bits, such as full screen, stay as they were.
    Qt::WindowStates state = window.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (maximized) state |= Qt::WindowMaximized;
    window.setWindowState(state);
    window.show();
}

}  // namespace

bool WindowCommands::handles(const QString& command) const {
    return find(command) != nullptr;
}

void WindowCommands::run(const CommandCall& call, CommandReply reply) {
    MainWindow& window = call.window;
    // The lookup is dereferenced unchecked: call run() only with a name that handles() accepts.
    switch (find(call.name)->action) {
    case Action::Minimize:
        window.showMinimized();
        break;
    case Action::ToggleMaximize:
        // A minimised window goes to maximized even if it was maximized before, since the user
        // cannot see it to toggle it back.
        setMaximized(window, window.isMinimized() || !window.isMaximized());
        break;
    case Action::Maximize:
        setMaximized(window, true);
        break;
    case Action::Unmaximize:
        setMaximized(window, false);
        break;
    case Action::IsMaximized:
        // Returns here because the answer carries a value; falling out of the switch would reply a
        // second time.
        reply(CommandResult::success(window.isMaximized()));
        return;
    case Action::Close:
        // The page has written what it needs before it asks: the program ends without asking back.
        reply(CommandResult::success());
        app_.closeFromPage();
        return;
    case Action::StartDragging:
        // The native handle is null until the window has been created on the platform, and the
        // platform may refuse the move; both count as failure.
        if (!window.windowHandle() || !window.windowHandle()->startSystemMove()) {
            reply(CommandResult::failure(QStringLiteral("the window cannot be moved now")));
            return;
        }
        break;
    }
    reply(CommandResult::success());
}

}  // namespace quorvane
