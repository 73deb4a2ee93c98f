// Hands URLs (http, https, mailto, tel) and files below the application data folder to the
// system's handlers. The page's link-click rule lives in the bridge script and calls open_url.
#pragma once

#include "command.h"
#include "host_services.h"

namespace quorvane {

class OpenerService : public HostService, public CommandHandler {
public:
    std::string_view name() const override { return "opener"; }
    CommandHandler* commands() override { return this; }

    bool handles(const QString& command) const override;
    void run(const CommandCall& call, CommandReply reply) override;
};

}  // namespace quorvane
