// The running program: owns the web profile and window "main", brings the window to the front
// for a second launch, and ends the process when that window is closed.
#pragma once

#include <QJsonValue>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

#include "app_context.h"
#include "host_services.h"
#include "path_commands.h"
#include "window_commands.h"

class QWebEngineProfile;

namespace quorvane {

class HostBridge;
class MainWindow;
class PageAccess;

// Sent to the page when the system asks to close the window (the window manager's close,
// Alt+F4). The page confirms through any of its own close paths; without an answer the
// program ends after the payload's timeoutMs all the same.
inline constexpr char kCloseRequestedEvent[] = "host://close-requested";
inline constexpr int kCloseAnswerMs = 1500;

class HostApplication : public QObject {
    Q_OBJECT

public:
    HostApplication(const AppContext& context, HostServices& services, PageAccess& access);
    ~HostApplication() override;

    const AppContext& context() const { return context_; }
    HostServices& services() { return services_; }
    PageAccess& access() { return access_; }
    QWebEngineProfile* profile() const { return profile_; }
    MainWindow* mainWindow() const { return window_.get(); }
    HostBridge* bridge() const { return bridge_; }

    // Creates the configured window with its web view and loads the start page.
    bool createMainWindow();
    // Sends a host event to the page of window "main", if there is one.
    void emitEvent(const QString& name, const QJsonValue& payload);
    // Shows, unminimizes and focuses window "main", creating it again if it is gone.
    void bringMainWindowToFront();

    // The system asked to close the window: the page may finish its writes first.
    void requestClose();
    // The page closed the window itself: the program ends now.
    void closeFromPage();
    // Runs every service's exit handling, then ends the event loop with the code.
    void exit(int code);

private:
    const AppContext& context_;
    HostServices& services_;
    PageAccess& access_;
    QWebEngineProfile* profile_ = nullptr;
    std::unique_ptr<MainWindow> window_;
    HostBridge* bridge_ = nullptr;
    WindowCommands windowCommands_;
    PathCommands pathCommands_;
    bool closeAsked_ = false;
    bool exiting_ = false;
};

// The setup hook: runs once after window "main" exists. An error ends start-up.
std::optional<QString> setup_app(HostApplication& app);

// A later launch of the program handed over its arguments (program path first) and folder.
void on_second_instance(HostApplication& app, const QStringList& argv, const QString& cwd);

}  // namespace quorvane
