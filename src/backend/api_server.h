// The backend's HTTP front: reads requests with Beast on loopback, sends each to the auth, the
// identity provider, the table, the edge-function or the realtime service by its path, hands
// realtime websocket upgrades on, and answers the client's calls with the permissive cross-origin
// headers the browser client needs (credentials travel in headers, never in cookies).
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <string>

#include "auth_service.h"
#include "identity_provider.h"
#include "edge_functions.h"
#include "realtime_service.h"
#include "rest_service.h"
#include "token_signer.h"

namespace quorvane::backend {

struct ApiServices {
    AuthService& auth;
    IdentityProvider& identityProvider;
    RestService& rest;
    RealtimeService& realtime;
    EdgeFunctions& functions;
    const TokenSigner& signer;
    std::function<std::int64_t()> clock;
};

class ApiServer {
public:
    ApiServer(boost::asio::io_context& io, ApiServices services);

    // Binds 127.0.0.1:port (0 picks a free one); the error text otherwise.
    std::string listen(std::uint16_t port);
    std::uint16_t port() const;

private:
    void accept();

    boost::asio::io_context& io_;
    ApiServices services_;
    boost::asio::ip::tcp::acceptor acceptor_;
};

}  // namespace quorvane::backend
