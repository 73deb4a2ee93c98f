#include "host_services.h"

namespace quorvane {

void HostServices::add(std::unique_ptr<HostService> service) {
    services_.push_back(std::move(service));
}

bool HostServices::setupAll() {
    for (const auto& service : services_) {
        if (!service->setup()) return false;
    }
    return true;
}

void HostServices::windowCreated(MainWindow& window) {
    for (const auto& service : services_) service->windowCreated(window);
}

void HostServices::exitAll(MainWindow* window) {
    for (const auto& service : services_) service->exit(window);
}

}  // namespace quorvane
