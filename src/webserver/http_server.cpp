/*
 * Runs an accept loop that turns each connection into a session, and each session loops through
 * reading a request, answering it from the asset table and writing the answer. Pending handlers
 * hold the only shared references to a session, so it is destroyed once no operation is
 * outstanding. The server keeps bare pointers to sessions that wait for input, oldest first, and a
 * count of open ones; sessions must enter and leave both through startWaiting(), stopWaiting() and
 * close(). The list and the count have no lock, so all handlers have to run on one thread.
 */
#include "http_server.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <QByteArray>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>

#include "asset_response.h"
#include "asset_table.h"
#include "loopback_listen.h"

namespace quorvane {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// After the last answer on a connection, what the client still sends is read and dropped for a
// moment, so closing does not reset the connection before the client has read that answer.
constexpr std::chrono::seconds kLingerTime{2};

Response plainAnswer(http::status status, unsigned version, std::string_view text) {
    Response response{status, version};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = std::string(text);
    return response;
}

Response answer(const AppContext& context, const Request& request) {
    // The front end is read-only, so anything but GET and HEAD gets 405 with the Allow header that
    // HTTP requires with it.
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        Response response = plainAnswer(http::status::method_not_allowed, request.version(), "method not allowed\n");
        response.set(http::field::allow, "GET, HEAD");
        return response;
    }
    const std::string_view target = request.target();
    // The query is cut off before decoding, so an encoded question mark stays in the path:
    // "/a.js?v=1" asks for "/a.js", while "/a%3Fb" asks for "/a?b". Without a query, find() gives
    // npos and the whole target is kept.
    const std::string_view encodedPath = target.substr(0, target.find('?'));
    const QByteArray path = QByteArray::fromPercentEncoding(QByteArray(encodedPath.data(), qsizetype(encodedPath.size())));
    // Only a view into the decoded bytes: path has to live until serveAsset() has returned.
    const std::string_view requestPath(path.constData(), std::size_t(path.size()));
    AssetResponse asset = serveAsset(context, assets::catalog(), requestPath, PolicyDelivery::Header);
    switch (asset.status) {
    case AssetResponse::Status::Ok: {
        Response response{http::status::ok, request.version()};
        response.set(http::field::content_type, asset.mediaType);
        if (!asset.contentPolicy.empty()) response.set("Content-Security-Policy", asset.contentPolicy);
        response.body() = std::move(asset.body);
        return response;
    }
    case AssetResponse::Status::NotFound:
        return plainAnswer(http::status::not_found, request.version(), "not found\n");
    case AssetResponse::Status::Damaged:
        break;
    }
    return plainAnswer(http::status::internal_server_error, request.version(), "damaged asset\n");
}

// Headers every answer carries; a HEAD answer keeps the length of the body it leaves out.
void finish(Response& response, bool keepAlive, bool headOnly) {
    response.set(http::field::cache_control, "no-cache");
    response.set("X-Content-Type-Options", "nosniff");
    response.set(http::field::connection, keepAlive ? "keep-alive" : "close");
    response.content_length(response.body().size());
    if (headOnly) response.body().clear();
}

bool isOutOfFiles(const beast::error_code& error) {
    // The first code is the limit of this process, ENFILE that of the whole system; closing a
    // connection helps with either.
    return error == asio::error::no_descriptors || error == beast::error_code(ENFILE, beast::system_category());
}

}  // namespace

class HttpServer::Session : public std::enable_shared_from_this<Session> {
public:
    Session(HttpServer& server, tcp::socket socket)
        : server_(server),
          stream_(std::move(socket)),
          buffer_(server.limits_.maxHeaderBytes + server.limits_.maxBodyBytes),
          waitingEntry_(server.waiting_.end()) {
        ++server_.open_;
    }
    // The server's list holds a bare pointer, so a session must take itself out before it goes.
    ~Session() { close(); }

    void start() { readRequest(); }

    // Closing cancels what the connection was waiting for; its handler then ends the session.
    void close() {
        server_.stopWaiting(waitingEntry_);
        // Several paths can close the same session; the flag makes sure the open count drops only
        // once.
        if (closed_) return;
        closed_ = true;
        --server_.open_;
        stream_.close();
    }

private:
    void readRequest() {
        // A Beast parser reads a single message, so each request gets a new one. The buffer is
        // kept, because it may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(std::uint32_t(server_.limits_.maxHeaderBytes));
        parser_->body_limit(server_.limits_.maxBodyBytes);
        waitingEntry_ = server_.startWaiting(this);
        // One deadline for the whole request, not for each read: a client sending byte by byte
        // cannot stretch it.
        stream_.expires_after(server_.limits_.requestTimeout);
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code error, std::size_t) {
            self->onRequest(error);
        });
    }

    void onRequest(const beast::error_code& error) {
        // From here the session is busy, so it leaves the list and cannot be picked to make room
        // while it answers.
        server_.stopWaiting(waitingEntry_);
        // The read may have finished just before the session was closed to make room, so a call
        // without an error can still arrive here closed.
        if (closed_) return;
        if (error == http::error::header_limit || error == http::error::buffer_overflow) {
            refuse(http::status::request_header_fields_too_large, "request header too large\n");
        } else if (error == http::error::body_limit) {
            refuse(http::status::payload_too_large, "request body too large\n");
        } else if (error == http::error::end_of_stream || error == http::error::partial_message) {
            // The client is gone, between requests or in the middle of one, so nobody is left to
            // answer.
            close();
        } else if (error.category() == http::make_error_code(http::error::bad_method).category()) {
            // Catches the remaining errors of Beast's HTTP category; the specific ones above
            // belong to it too and have to be tested first.
            refuse(http::status::bad_request, "bad request\n");
        } else if (error) {
            close();  // timed out, reset, or closed to make room
        } else {
            const Request& request = parser_->get();
            const bool keepAlive = request.keep_alive();
            response_ = answer(server_.context_, request);
            finish(response_, keepAlive, request.method() == http::verb::head);
            write(keepAlive);
        }
    }

    // Answers a request that cannot be read to its end; the connection cannot be trusted to be
    // at the start of a request after it.
    void refuse(http::status status, std::string_view text) {
        // 11 is Beast's notation for HTTP/1.1; the request's own version may not have been parsed.
        response_ = plainAnswer(status, 11, text);
        finish(response_, false, false);
        write(false);
    }

    void write(bool keepAlive) {
        stream_.expires_after(server_.limits_.writeTimeout);
        // The write refers to response_ until it completes, which is why the answer is a member
        // and not a local.
        http::async_write(stream_, response_, [self = shared_from_this(), keepAlive](beast::error_code error, std::size_t) {
            if (error || self->closed_) return self->close();
            // Frees the body now, so an idle connection does not hold on to the last asset it
            // sent.
            self->response_ = {};
            if (keepAlive) self->readRequest();
            else self->linger();
        });
    }

    void linger() {
        beast::error_code ignored;
        // Closes only the sending side: the client sees the end of the answer while its remaining
        // bytes can still be read.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        // A lingering session has nothing left to send, so it may be closed to make room like one
        // waiting for a request.
        waitingEntry_ = server_.startWaiting(this);
        stream_.expires_after(kLingerTime);
        drain();
    }

    void drain() {
        stream_.async_read_some(asio::buffer(discard_), [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error || self->closed_) return self->close();
            // Reads again without renewing the deadline, so all draining together ends after
            // kLingerTime even if the client keeps sending.
            self->drain();
        });
    }

    HttpServer& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Response response_;
    Waiting::iterator waitingEntry_;
    std::array<char, 4096> discard_{};
    bool closed_ = false;
};

HttpServer::HttpServer(asio::io_context& io, const AppContext& context, ServerLimits limits)
    : io_(io), context_(context), limits_(limits), acceptor_(io), acceptRetry_(io) {}

std::string HttpServer::listen(std::uint16_t port) {
    if (auto error = net::listenOnLoopback(acceptor_, port); !error.empty()) return error;
    accept();
    return {};
}

std::uint16_t HttpServer::port() const {
    // After listening on port 0 this gives the port the system picked; 0 means there is no bound
    // socket.
    beast::error_code error;
    const auto endpoint = acceptor_.local_endpoint(error);
    return error ? 0 : endpoint.port();
}

void HttpServer::accept() {
    // One accept is outstanding at a time, and each way out of the handler starts the next or
    // schedules it. The handler holds a bare this, so the server must exist as long as the
    // io_context runs handlers.
    acceptor_.async_accept(io_, [this](beast::error_code error, tcp::socket socket) {
        if (error) {
            // Out of files: closing a waiting connection frees one at once; with none to close,
            // wait a moment rather than spin.
            if (isOutOfFiles(error) && evictLongestWaiting()) accept();
            else retryAcceptSoon();
            return;
        }
        // Closing a session lowers the count at once: at 256 of 256, evicting one leaves 255 and
        // the new session fills the place.
        if (open_ >= limits_.maxConnections && !evictLongestWaiting()) {
            socket.close(error);  // every connection is busy answering
        } else {
            // An answer goes out whole at once: without this its last piece waits for the
            // client's delayed acknowledgement of the piece before it.
            socket.set_option(tcp::no_delay(true), error);
            std::make_shared<Session>(*this, std::move(socket))->start();
        }
        accept();
    });
}

void HttpServer::retryAcceptSoon() {
    acceptRetry_.expires_after(std::chrono::milliseconds(50));
    acceptRetry_.async_wait([this](beast::error_code error) {
        if (!error) accept();
    });
}

bool HttpServer::evictLongestWaiting() {
    if (waiting_.empty()) return false;
    // close() removes the entry from the list itself; the session object lives on until its
    // cancelled read has run its handler.
    waiting_.front()->close();
    return true;
}

HttpServer::Waiting::iterator HttpServer::startWaiting(Session* session) {
    // Appending keeps the list ordered by waiting time, and list iterators stay valid while other
    // sessions come and go.
    return waiting_.insert(waiting_.end(), session);
}

void HttpServer::stopWaiting(Waiting::iterator& entry) {
    if (entry == waiting_.end()) return;
    waiting_.erase(entry);
    entry = waiting_.end();
}

}  // namespace quorvane
