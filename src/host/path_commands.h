// The path group of __HOST__: the folders the host resolves for the page.
#pragma once

#include "app_context.h"
#include "command.h"

namespace quorvane {

class PathCommands : public CommandHandler {
public:
    explicit PathCommands(const AppContext& context) : context_(context) {}

    bool handles(const QString& command) const override;
    void run(const CommandCall& call, CommandReply reply) override;

private:
    const AppContext& context_;
};

}  // namespace quorvane
