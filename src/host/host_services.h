// The host's services, registered once in a fixed order and set up, attached to the running
// application, told about the main window and shut down in that order.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

namespace quorvane {

class CommandHandler;
class HostApplication;
class MainWindow;

class HostService {
public:
    virtual ~HostService() = default;
    virtual std::string_view name() const = 0;
    // Runs before any window exists; returning false ends this launch with status 0.
    virtual bool setup() { return true; }
    // The running application exists; window "main" may not yet.
    virtual void attach(HostApplication&) {}
    // A main window exists but is not shown yet.
    virtual void windowCreated(MainWindow&) {}
    // The process is about to end; the window still exists.
    virtual void exit(MainWindow*) {}
    // The page commands this service answers, if any.
    virtual CommandHandler* commands() { return nullptr; }
};

class HostServices {
public:
    void add(std::unique_ptr<HostService> service);
    bool setupAll();
    void attachAll(HostApplication& app);
    void windowCreated(MainWindow& window);
    void exitAll(MainWindow* window);
    std::vector<CommandHandler*> commandHandlers() const;

    template <typename Service>
    Service* find() const {
        for (const auto& service : services_) {
            if (auto* found = dynamic_cast<Service*>(service.get())) return found;
        }
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<HostService>> services_;
};

}  // namespace quorvane
