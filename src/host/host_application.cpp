#include "host_application.h"

#include <QCoreApplication>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "asset_scheme_handler.h"
#include "host_bridge.h"
#include "main_window.h"
#include "web_profile.h"

namespace quorvane {
namespace {

QUrl startPage(const AppContext& context) {
    QUrl url;
    url.setScheme(QString::fromLatin1(kHostScheme));
    url.setHost(QString::fromLatin1(kHostName));
    url.setPath(QLatin1Char('/') + QString::fromUtf8(context.window.url.data(), qsizetype(context.window.url.size())));
    return url;
}

// on_main_window_event: a close request of window "main" ends the program with status 0.
void on_main_window_event(HostApplication& app) {
    app.exit(0);
}

}  // namespace

HostApplication::HostApplication(const AppContext& context, HostServices& services)
    : context_(context), services_(services), profile_(createWebProfile(context, this)) {}

HostApplication::~HostApplication() {
    window_.reset();
}

bool HostApplication::createMainWindow() {
    window_ = std::make_unique<MainWindow>(context_, profile_);
    bridge_ = new HostBridge(*window_);
    bridge_->addHandler(&windowCommands_);
    auto* channel = new QWebChannel(window_->view()->page());
    channel->registerObject(QStringLiteral("host"), bridge_);
    window_->view()->page()->setWebChannel(channel);

    services_.windowCreated(*window_);
    window_->view()->setUrl(startPage(context_));
    window_->showInitially();
    return true;
}

void HostApplication::exit(int code) {
    services_.exitAll(window_.get());
    if (window_) window_->closeNow();
    QCoreApplication::exit(code);
}

std::optional<QString> setup_app(HostApplication& app) {
    MainWindow* window = app.mainWindow();
    if (!window) return std::nullopt;
    QObject::connect(window, &MainWindow::closeRequested, &app, [&app] { on_main_window_event(app); });
    return std::nullopt;
}

}  // namespace quorvane
