/*
 * Starts the program and runs its event loop. It builds the context, sets the identity and the URL
 * scheme, creates the QApplication, then sets up the services and attaches them to the
 * HostApplication. The order is part of the design: scheme and attributes must precede the
 * QApplication, and the window is created only once the loop runs.
 */
#include "host_app.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "asset_scheme_handler.h"
#include "context_thread.h"
#include "deep_link.h"
#include "dialog_service.h"
#include "file_service.h"
#include "graphics_backend.h"
#include "host_application.h"
#include "host_services.h"
#include "http_service.h"
#include "opener_service.h"
#include "page_access.h"
#include "single_instance.h"
#include "verified_downloads.h"
#include "window_state.h"

namespace quorvane {
namespace {

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

// Ownership passes to services, but the services keep references to the other arguments, which
// must therefore outlive them.
void registerServices(HostServices& services, const AppContext& context, PageAccess& access,
                      VerifiedDownloads& downloads) {
    services.add(std::make_unique<SingleInstanceService>(context));
    services.add(std::make_unique<DeepLinkService>(context));
    services.add(std::make_unique<DialogService>(access));
    services.add(std::make_unique<FileService>());
    services.add(std::make_unique<OpenerService>(downloads));
    services.add(std::make_unique<HttpService>(context, access, downloads));
    services.add(std::make_unique<WindowStateService>(context));
}

}  // namespace

int run_app(int argc, char** argv) {
    AppContext context = buildContextOnOwnThread();
    // Replaced here, before the services and the HostApplication are given the context.
    if (context.localCloudBackend) context.cloud = localCloudBackendFromEnvironment("quorvane");

    // Identity first: the desktop entry name ties windows and the URL scheme to this program.
    QApplication::setApplicationName(text(context.package.identifier));
    QApplication::setApplicationDisplayName(text(context.package.productName));
    QApplication::setApplicationVersion(text(context.package.version));
    QGuiApplication::setDesktopFileName(text(context.package.identifier));
    // Qt WebEngine needs shared OpenGL contexts, and the attribute has no effect once the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    registerHostScheme();

    QApplication application(argc, argv);
    // The window's close handler decides when the program ends, not the last window closing.
    QApplication::setQuitOnLastWindowClosed(false);

    // Locals are destroyed in reverse order, so the services go before the access rules, downloads
    // and context they refer to.
    PageAccess access(context);
    VerifiedDownloads downloads;
    HostServices services;
    registerServices(services, context, access, downloads);
    // A service can end the start here; the process then exits with status 0 and no window has
    // been shown.
    if (!services.setupAll()) return 0;
    chooseGraphicsBackend();

    HostApplication app(context, services, access);
    services.attachAll(app);
    // The zero timer fires once exec is running. QCoreApplication::exit does nothing before that,
    // so a setup failure could not end the program with 101 if this ran directly.
    QTimer::singleShot(0, &app, [&app] {
        app.createMainWindow();
        if (const auto error = setup_app(app)) {
            std::fprintf(stderr, "Failed to setup app: %s\n", qPrintable(*error));
            QCoreApplication::exit(101);
        }
    });
    return QApplication::exec();
}

}  // namespace quorvane
