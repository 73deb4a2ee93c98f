// Serves the embedded front end over plain HTTP on loopback, for a browser: the same asset
// table and policy as the desktop host, with the policy as a real response header.
//
// Requests are parsed by Beast, one at a time per connection: the next request is read only once
// the answer to the previous one is written, so a client that sends without reading holds at
// most one request and one answer here. A connection that takes too long to send a request or to
// take its answer is closed, and when the connection limit or the process's file limit is reached
// the connection that has waited longest for a request makes room for the new one.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "app_context.h"

namespace quorvane {

struct ServerLimits {
    // Well below the largest single field Beast holds (64 KB), so a long field is refused, not thrown.
    std::size_t maxHeaderBytes = 32 * 1024;
    std::size_t maxBodyBytes = 64 * 1024;  // bodies are read and dropped: nothing here takes one
    std::chrono::seconds requestTimeout{10};  // from waiting for a request until its last byte
    std::chrono::seconds writeTimeout{10};    // for writing one answer
    std::size_t maxConnections = 256;
};

class HttpServer {
public:
    HttpServer(boost::asio::io_context& io, const AppContext& context, ServerLimits limits = {});

    // Binds 127.0.0.1:port (0 picks a free one) and starts accepting; the error text otherwise.
    std::string listen(std::uint16_t port);
    std::uint16_t port() const;

    class Session;

private:
    friend class Session;
    using Waiting = std::list<Session*>;

    void accept();
    void retryAcceptSoon();
    bool evictLongestWaiting();
    Waiting::iterator startWaiting(Session* session);
    void stopWaiting(Waiting::iterator& entry);

    boost::asio::io_context& io_;
    const AppContext& context_;
    const ServerLimits limits_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer acceptRetry_;
    Waiting waiting_;  // sessions waiting for a request, longest waiting first
    std::size_t open_ = 0;
};

}  // namespace quorvane
