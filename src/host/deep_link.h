// The URL-scheme service: the current product URL (from the program's own arguments at start,
// later from a second launch), "deep-link://new-url" to the page, and the scheme's registration.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "app_context.h"
#include "command.h"
#include "host_services.h"

namespace quorvane {

inline constexpr char kNewUrlEvent[] = "deep-link://new-url";

class DeepLinkService : public HostService, public CommandHandler {
public:
    explicit DeepLinkService(const AppContext& context) : context_(context) {}

    std::string_view name() const override { return "deep-link"; }
    bool setup() override;
    void attach(HostApplication& app) override { app_ = &app; }
    CommandHandler* commands() override { return this; }

    bool handles(const QString& command) const override;
    void run(const CommandCall& call, CommandReply reply) override;

    // A launch's arguments (program path first): a single product URL becomes the current one
    // and reaches the page; anything else changes nothing.
    void offer(const QStringList& arguments);
    std::optional<QString> registerScheme() const;

private:
    const AppContext& context_;
    HostApplication* app_ = nullptr;
    std::optional<QString> current_;
};

}  // namespace quorvane
