// The host's own window commands; they need no permission grant.
#pragma once

#include "command.h"

namespace quorvane {

class WindowCommands : public CommandHandler {
public:
    bool handles(const QString& command) const override;
    // handle_invoke: minimise, toggle maximise or close the calling window.
    void run(const CommandCall& call, CommandReply reply) override;
};

}  // namespace quorvane
