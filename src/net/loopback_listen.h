// Opens a server's acceptor on 127.0.0.1: the page's web server and the cloud backend are reached
// from this machine only.
#pragma once

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>

namespace quorvane::net {

// Binds and listens on the loopback port (0: any free one); the error's text, or empty.
inline std::string listenOnLoopback(boost::asio::ip::tcp::acceptor& acceptor, std::uint16_t port) {
    namespace asio = boost::asio;
    boost::system::error_code error;
    const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    return error ? error.message() : std::string();
}

}  // namespace quorvane::net
