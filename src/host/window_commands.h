// Window commands of the page: the host's own three (window_minimize, window_toggle_maximize,
// window_close; no grant needed) and the window handle of __HOST__.window.getCurrentWindow()
// ("plugin:window|...", granted for the calling window).
#pragma once

#include "command.h"

namespace quorvane {

class HostApplication;

class WindowCommands : public CommandHandler {
public:
    explicit WindowCommands(HostApplication& app) : app_(app) {}

    bool handles(const QString& command) const override;
    // handle_invoke for the host's own commands, and the handle's operations.
    void run(const CommandCall& call, CommandReply reply) override;

private:
    HostApplication& app_;
};

}  // namespace quorvane
