/*
 * Owns the services and passes each stage of the program's life to them in the order they were
 * added.
 */
#include "host_services.h"

namespace quorvane {

void HostServices::add(std::unique_ptr<HostService> service) {
    services_.push_back(std::move(service));
}

bool HostServices::setupAll() {
    for (const auto& service : services_) {
        // The first refusal ends the loop, so later services are not set up.
        if (!service->setup()) return false;
    }
    return true;
}

void HostServices::attachAll(HostApplication& app) {
    for (const auto& service : services_) service->attach(app);
}

void HostServices::windowCreated(MainWindow& window) {
    for (const auto& service : services_) service->windowCreated(window);
}

void HostServices::exitAll(MainWindow* window) {
    for (const auto& service : services_) service->exit(window);
}

// The pointers are borrowed: this object keeps the services, and callers must not delete the
// handlers.
std::vector<CommandHandler*> HostServices::commandHandlers() const {
    std::vector<CommandHandler*> handlers;
    for (const auto& service : services_) {
        if (auto* handler = service->commands()) handlers.push_back(handler);
    }
    return handlers;
}

}  // namespace quorvane
