// The running program: owns the web profile and window "main", and ends the process when that
// window is closed.
#pragma once

#include <QObject>

#include <memory>
#include <optional>

#include "app_context.h"
#include "host_services.h"
#include "window_commands.h"

class QWebEngineProfile;

namespace quorvane {

class HostBridge;
class MainWindow;

class HostApplication : public QObject {
    Q_OBJECT

public:
    HostApplication(const AppContext& context, HostServices& services);
    ~HostApplication() override;

    const AppContext& context() const { return context_; }
    HostServices& services() { return services_; }
    MainWindow* mainWindow() const { return window_.get(); }
    HostBridge* bridge() const { return bridge_; }

    // Creates the configured window with its web view and loads the start page.
    bool createMainWindow();
    // Runs every service's exit handling, then ends the event loop with the code.
    void exit(int code);

private:
    const AppContext& context_;
    HostServices& services_;
    QWebEngineProfile* profile_ = nullptr;
    std::unique_ptr<MainWindow> window_;
    HostBridge* bridge_ = nullptr;
    WindowCommands windowCommands_;
};

// The setup hook: runs once after window "main" exists. An error ends start-up.
std::optional<QString> setup_app(HostApplication& app);

}  // namespace quorvane
