// quorvane-web: serves the page to a browser on 127.0.0.1.
#include <boost/asio/io_context.hpp>

#include <charconv>
#include <cstdio>
#include <string_view>

#include "app_context.h"
#include "http_server.h"

namespace {

constexpr int kDefaultPort = 8787;

// The page treats 127.0.0.1 on ports 1420-1450 as the desktop development server.
bool isDesktopDevelopmentPort(int port) {
    // Both ends are included.
    return port >= 1420 && port <= 1450;
}

bool parsePort(std::string_view text, int& port) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The whole text has to be a number: "80x" stops early and fails, and so does an empty string.
    // Parsing into an int lets "70000" and "-1" be read and then refused by the range.
    return error == std::errc() && end == text.data() + text.size() && port >= 0 && port <= 65535;
}

}  // namespace

int main(int argc, char** argv) {
    int port = kDefaultPort;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A trailing "--port" without a value falls through to the usage text; if the option is
        // repeated, the last one wins.
        if (arg == "--port" && i + 1 < argc) {
            if (!parsePort(argv[++i], port)) {
                std::fprintf(stderr, "quorvane-web: invalid port %s\n", argv[i]);
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: quorvane-web [--port N]\n");
            return 2;
        }
    }
    // Checked after the loop, so it covers whichever value ended up in force. Bad arguments exit
    // with 2, a failed listen with 1.
    if (isDesktopDevelopmentPort(port)) {
        std::fprintf(stderr, "quorvane-web: ports 1420-1450 are reserved for the desktop program; pick another\n");
        return 2;
    }

    quorvane::AppContext context = quorvane::build_app_context();
    // The cloud settings are filled in before the server is built, as it keeps a reference to this
    // context.
    if (context.localCloudBackend) context.cloud = quorvane::localCloudBackendFromEnvironment("quorvane-web");
    boost::asio::io_context io;
    quorvane::HttpServer server(io, context);
    if (const auto error = server.listen(static_cast<std::uint16_t>(port)); !error.empty()) {
        std::fprintf(stderr, "quorvane-web: cannot listen on 127.0.0.1:%d: %s\n", port, error.c_str());
        return 1;
    }
    // Asks the server for the port, because with "--port 0" the real number is known only after
    // listening.
    std::printf("Quorvane is served at http://127.0.0.1:%u/canvas/index.html\n", unsigned(server.port()));
    // Output to a pipe is buffered in blocks, and run() does not return, so a program waiting for
    // this address would not get it without the flush.
    std::fflush(stdout);
    // Returns only once nothing is left to do, which a listening server never reaches.
    io.run();
    return 0;
}
