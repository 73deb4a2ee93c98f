// The backend's HTTP front: reads requests with Beast on loopback, sends each to the auth, the
// identity provider, the table, the edge-function or the realtime service, or to the sign-in relay
// page, by its path, hands realtime websocket upgrades on, and answers the client's calls with the
// permissive cross-origin headers the browser client needs (credentials travel in headers, never
// in cookies).
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "auth_service.h"
#include "identity_provider.h"
#include "edge_functions.h"
#include "realtime_service.h"
#include "relay_page.h"
#include "rest_service.h"
#include "token_signer.h"

namespace quorvane::backend {

struct ApiServices {
    AuthService& auth;
    IdentityProvider& identityProvider;
    RestService& rest;
    RealtimeService& realtime;
    EdgeFunctions& functions;
    const RelayPage& relayPage;
    const TokenSigner& signer;
    std::function<std::int64_t()> clock;
};

class ApiServer {
public:
    explicit ApiServer(boost::asio::io_context& io);

    // Binds 127.0.0.1:port (0 picks a free one); the error text otherwise. Connections wait until
    // `serve`, so that services may be set up knowing the address.
    std::string listen(std::uint16_t port);
    std::uint16_t port() const;
    void serve(ApiServices services);

private:
    void accept();

    boost::asio::io_context& io_;
    std::optional<ApiServices> services_;
    boost::asio::ip::tcp::acceptor acceptor_;
};

}  // namespace quorvane::backend
