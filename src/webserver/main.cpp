// quorvane-web: serves the page to a browser on 127.0.0.1.
#include <QCoreApplication>
#include <QHostAddress>

#include <cstdio>

#include "app_context.h"
#include "http_server.h"

namespace {

constexpr quint16 kDefaultPort = 8787;

// The page treats 127.0.0.1 on ports 1420-1450 as the desktop development server.
bool isDesktopDevelopmentPort(int port) {
    return port >= 1420 && port <= 1450;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    int port = kDefaultPort;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--port") && i + 1 < args.size()) {
            bool ok = false;
            port = args[++i].toInt(&ok);
            if (!ok || port < 0 || port > 65535) {
                std::fprintf(stderr, "quorvane-web: invalid port %s\n", qPrintable(args[i]));
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: quorvane-web [--port N]\n");
            return 2;
        }
    }
    if (isDesktopDevelopmentPort(port)) {
        std::fprintf(stderr, "quorvane-web: ports 1420-1450 are reserved for the desktop program; pick another\n");
        return 2;
    }

    const quorvane::AppContext context = quorvane::build_app_context();
    quorvane::HttpServer server(context);
    if (!server.listen(QHostAddress::LocalHost, quint16(port))) {
        std::fprintf(stderr, "quorvane-web: cannot listen on 127.0.0.1:%d: %s\n", port,
                     qPrintable(server.errorString()));
        return 1;
    }
    std::printf("Quorvane is served at http://127.0.0.1:%u/canvas/index.html\n", unsigned(server.port()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
