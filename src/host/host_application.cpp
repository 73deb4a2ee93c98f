/*
 * Builds the main window with its page, web channel and command bridge, and takes it down through
 * one guarded exit. A system close arrives through the signal connected in setup_app and may wait
 * for the page; a page close goes to exit() on the next turn of the event loop. closeAsked_ and
 * exiting_ keep repeated requests from doing the work twice. A second launch brings the existing
 * window forward, or builds and connects a new one.
 */
#include "host_application.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "asset_scheme_handler.h"
#include "deep_link.h"
#include "host_bridge.h"
#include "main_window.h"
#include "web_profile.h"

namespace quorvane {
namespace {

// A configured url of index.html becomes the path /index.html. setPath takes the text as a plain
// path, so a ? in it does not start a query.
QUrl startPage(const AppContext& context) {
    QUrl url;
    url.setScheme(QString::fromLatin1(kHostScheme));
    url.setHost(QString::fromLatin1(kHostName));
    url.setPath(QLatin1Char('/') + QString::fromUtf8(context.window.url.data(), qsizetype(context.window.url.size())));
    return url;
}

// on_main_window_event: a close request of window "main" ends the program with status 0, once
// the page has had its chance to finish.
void on_main_window_event(HostApplication& app) {
    app.requestClose();
}

}  // namespace

HostApplication::HostApplication(const AppContext& context, HostServices& services, PageAccess& access)
    : context_(context),
      services_(services),
      access_(access),
      profile_(createWebProfile(context, this)),
      windowCommands_(*this),
      pathCommands_(context) {}

// The window goes first. Member order alone would destroy the two command objects before it, while
// its bridge still points to them.
HostApplication::~HostApplication() {
    window_.reset();
}

bool HostApplication::createMainWindow() {
    window_ = std::make_unique<MainWindow>(context_, profile_);
    bridge_ = new HostBridge(*window_, access_);
    bridge_->addHandler(&windowCommands_);
    bridge_->addHandler(&pathCommands_);
    // handlerFor() takes the first match, so the host's own two handlers are asked before the
    // services' handlers.
    for (auto* handler : services_.commandHandlers()) bridge_->addHandler(handler);
    auto* page = window_->view()->page();
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("host"), bridge_);
    page->setWebChannel(channel);
    // The page's own window.close() is one of its close paths.
    connect(page, &QWebEnginePage::windowCloseRequested, this, &HostApplication::closeFromPage);

    // By now the channel and the handlers are in place, so the first call of the page loaded below
    // already finds them.
    services_.windowCreated(*window_);
    window_->view()->setUrl(startPage(context_));
    window_->showInitially();
    return true;
}

void HostApplication::emitEvent(const QString& name, const QJsonValue& payload) {
    if (bridge_) bridge_->emitEvent(name, payload);
}

void HostApplication::bringMainWindowToFront() {
    if (!window_) {
        createMainWindow();
        if (const auto error = setup_app(*this)) qWarning("%s", qPrintable(*error));
        if (!window_) return;
    }
    window_->show();
    // Clears only the minimized bit, so a window minimized while maximized comes back maximized.
    if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->raise();
    window_->activateWindow();
}

void HostApplication::requestClose() {
    // A second request during the wait is dropped: it neither repeats the event nor starts another
    // timer.
    if (exiting_ || closeAsked_) return;
    if (!bridge_ || !bridge_->hasListener(QLatin1String(kCloseRequestedEvent))) {
        exit(0);
        return;
    }
    closeAsked_ = true;
    emitEvent(QLatin1String(kCloseRequestedEvent), QJsonObject{{QStringLiteral("timeoutMs"), kCloseAnswerMs}});
    // If the page closes first, exiting_ is already set and this late call does nothing.
    QTimer::singleShot(kCloseAnswerMs, this, [this] { exit(0); });
}

void HostApplication::closeFromPage() {
    // After the current command's answer has gone out.
    QTimer::singleShot(0, this, [this] { exit(0); });
}

void HostApplication::exit(int code) {
    if (exiting_) return;
    // Set before the services and the window are touched, so a close request raised meanwhile
    // returns at once and the first exit code stands.
    exiting_ = true;
    services_.exitAll(window_.get());
    if (window_) window_->closeNow();
    QCoreApplication::exit(code);
}

std::optional<QString> setup_app(HostApplication& app) {
    auto* deepLink = app.services().find<DeepLinkService>();
    if (deepLink) {
        if (auto error = deepLink->registerScheme()) return error;
    }
    MainWindow* window = app.mainWindow();
    if (!window) return std::nullopt;
    QObject::connect(window, &MainWindow::closeRequested, &app, [&app] { on_main_window_event(app); });
    return std::nullopt;
}

void on_second_instance(HostApplication& app, const QStringList& argv, const QString&) {
    if (auto* deepLink = app.services().find<DeepLinkService>()) deepLink->offer(argv);
    app.bringMainWindowToFront();
}

}  // namespace quorvane
