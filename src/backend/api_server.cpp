/*
 * Accepts connections and runs a Session for each, which reads a request, has it answered and,
 * while the connection is kept alive, reads the next. answer wraps route: route picks the service
 * from the path and returns a plain ApiResponse, and answer adds the headers, turns exceptions
 * into a 500 and handles OPTIONS itself. A websocket upgrade leaves this cycle, its socket passing
 * to a RealtimeSession. Sessions refer to the services held by the ApiServer, so the server has to
 * outlive them.
 */
#include "api_server.h"

#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "form_fields.h"
#include "loopback_listen.h"
#include "realtime_session.h"
#include "request_identity.h"
#include "table_query.h"

namespace quorvane::backend {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

constexpr std::size_t kMaxBodyBytes = 8 * 1024 * 1024;
constexpr std::string_view kFunctionsPrefix = "/functions/v1/";
constexpr std::chrono::seconds kIdleTimeout{60};
constexpr std::chrono::seconds kLingerTime{2};
// A browser checks a cross-origin call's headers against this list in its preflight, so a new
// request header of the page's client has to be added here.
constexpr std::string_view kAllowedHeaders =
    "authorization, apikey, content-type, prefer, accept, accept-profile, content-profile, range, x-client-info, "
    "x-supabase-api-version";

// route compares this path exactly, while answer uses it as a prefix, so that
// "/auth/v1/authorize/choose" goes without the cross-origin headers too.
constexpr std::string_view kProviderPagePath = "/auth/v1/authorize";

// Tests paths from special to general, and the order matters: the provider's pages lie under
// "/auth/v1/" but must be matched before the key check there. For
// "/auth/v1/token?grant_type=password" the "?" is at 14, which leaves the path "/auth/v1/token"
// and the query "grant_type=password". The views point into the request, which has to live until
// the call returns.
ApiResponse route(ApiServices& services, const Request& request) {
    const std::string_view target = request.target();
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query = question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
    const std::string method(request.method_string());
    const RequestCredentials credentials{request["apikey"], request[http::field::authorization]};

    const FormFields queryFields(query);

    if (path == kRelayPagePath && (method == "GET" || method == "HEAD")) return services.relayPage.response();
    // The provider's page is opened by a browser, which sends no key.
    if (path == kProviderPagePath && method == "GET") return services.identityProvider.authorize(queryFields);
    if (path == "/auth/v1/authorize/choose" && method == "POST")
        return services.identityProvider.choose(request[http::field::content_type], request.body());
    if (path.rfind("/auth/v1/", 0) == 0) {
        // The gateway's key check comes first, as on a hosted backend.
        if (auto caller = identifyCaller(services.signer, {credentials.apiKey, {}}, services.clock()); !caller.ok())
            return authErrorResponse(caller.error());
        const std::string_view endpoint = path.substr(9);
        // An empty body counts as an empty object. With exceptions turned off, malformed JSON
        // gives a discarded value instead of throwing, and the auth service receives that.
        const nlohmann::json body = nlohmann::json::parse(request.body().empty() ? "{}" : request.body(), nullptr, false);
        if (endpoint == "signup" && method == "POST") return services.auth.signUp(body);
        if (endpoint == "token" && method == "POST") return services.auth.token(queryFields.value("grant_type"), body);
        if (endpoint == "user" && method == "GET") return services.auth.user(credentials.authorization);
        if (endpoint == "logout" && method == "POST")
            return services.auth.signOut(credentials.authorization, queryFields.value("scope"));
        return authErrorResponse({404, "not_found", "no such auth endpoint", {}});
    }
    if (path.rfind("/rest/v1/", 0) == 0) {
        auto caller = identifyCaller(services.signer, credentials, services.clock());
        if (!caller.ok()) return restErrorResponse(caller.error());
        std::string name;
        // Has to come before the table case: "/rest/v1/rpc/name" also begins with "/rest/v1/" and
        // would be taken for a table called "rpc/name".
        if (path.rfind("/rest/v1/rpc/", 0) == 0) {
            if (!percentDecode(path.substr(13), name) || method != "POST")
                return restErrorResponse({405, "PGRST117", "procedures are called with POST", {}});
            return services.rest.call(name, request.body(), caller.value());
        }
        if (!percentDecode(path.substr(9), name)) return restErrorResponse({404, "PGRST205", "no such table", {}});
        return services.rest.table({method, name, query, request["prefer"], request[http::field::accept], request.body()},
                                   caller.value());
    }
    if (path.rfind(kFunctionsPrefix, 0) == 0) {
        auto caller = identifyCaller(services.signer, credentials, services.clock());
        if (!caller.ok()) return functionErrorResponse(caller.error());
        return services.functions.invoke(path.substr(kFunctionsPrefix.size()), method,
                                         {request[http::field::content_type], request.body()}, caller.value());
    }
    if (path == "/realtime/v1/api/broadcast") {
        auto caller = identifyCaller(services.signer, credentials, services.clock());
        if (!caller.ok()) return restErrorResponse(caller.error());
        if (method != "POST") return restErrorResponse({405, "not_allowed", "broadcasts are sent with POST", {}});
        return services.realtime.httpBroadcast(request.body(), caller.value());
    }
    return restErrorResponse({404, "not_found", "not found", {}});
}

// The realtime socket is "/realtime/v1/websocket?apikey=<key>&vsn=2.0.0"; only the protocol
// version the page's client speaks is served, and only with a key we signed.
std::optional<ApiResponse> refuseUpgrade(ApiServices& services, const Request& request) {
    const std::string_view target = request.target();
    const std::size_t question = target.find('?');
    if (target.substr(0, question) != "/realtime/v1/websocket") return restErrorResponse({404, "not_found", "not found", {}});
    const std::string_view query = question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
    const FormFields fields(query);
    const std::string apiKey = fields.value("apikey"), version = fields.value("vsn");
    if (version != kRealtimeProtocolVersion)
        return restErrorResponse({400, "unsupported_version", "realtime protocol 2.0.0 only", {}});
    if (!services.realtime.acceptsApiKey(apiKey)) return restErrorResponse({401, "invalid_api_key", "Invalid API key", {}});
    return std::nullopt;
}

// Builds the full HTTP answer. An OPTIONS request does not reach route: it keeps the 204 set here
// and gets the preflight headers, without a key being asked for.
Response answer(ApiServices& services, const Request& request) {
    Response response{http::status::no_content, request.version()};
    if (request.method() != http::verb::options) {
        ApiResponse result;
        try {
            result = route(services, request);
        } catch (const std::exception& error) {
            result = restErrorResponse({500, "unexpected_failure", error.what(), {}});
        }
        response.result(static_cast<unsigned>(result.status));
        response.body() = std::move(result.body);
        // JSON is the default type. It is set before the service's own headers, because set
        // replaces a field of the same name and a Content-Type from the service thereby wins.
        if (!response.body().empty()) response.set(http::field::content_type, "application/json; charset=utf-8");
        for (const auto& [name, value] : result.headers) response.set(name, value);
    } else {
        response.set(http::field::access_control_allow_methods, "GET, HEAD, POST, PATCH, PUT, DELETE, OPTIONS");
        response.set(http::field::access_control_allow_headers, kAllowedHeaders);
        // Lets the browser reuse a preflight answer for ten minutes.
        response.set(http::field::access_control_max_age, "600");
    }
    // The provider's pages hold a form token: no other origin may read them.
    if (request.target().rfind(kProviderPagePath, 0) != 0) {
        response.set(http::field::access_control_allow_origin, "*");
        response.set(http::field::access_control_expose_headers, "content-range, x-supabase-api-version");
        response.set("X-Supabase-Api-Version", "2024-01-01");
    }
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(request.keep_alive());
    // Sets the length from the body, so it has to follow the last change to the body.
    response.prepare_payload();
    // A HEAD answer announces the body's length but sends none: bytes after it would be read as
    // the start of the next answer on the connection.
    if (request.method() == http::verb::head) {
        // The length is taken before the body is cleared: a page of 1200 bytes is announced as
        // 1200 and sent as none.
        const std::size_t length = response.body().size();
        response.body().clear();
        response.content_length(length);
    }
    return response;
}

// One client connection. Each pending operation holds a shared pointer to the session, so the
// session lives as long as something is outstanding and is destroyed, closing its socket, once no
// handler remains. It has to be owned by a shared_ptr before readNext is called.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, ApiServices& services) : stream_(std::move(socket)), services_(services) {}

    void readNext() {
        // A parser serves one message, so each request gets a new one. buffer_ is kept, since it
        // may already hold the start of the next request.
        parser_.emplace();
        // The largest body any route takes; each route's own limit is set once its header is read.
        parser_->body_limit(EdgeFunctions::bodyLimit("upload-project", kMaxBodyBytes));
        parser_->header_limit(32 * 1024);
        // The deadline is not renewed in onHeader, so header and body share these 60 seconds.
        stream_.expires_after(kIdleTimeout);
        http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code error, std::size_t) {
            self->onHeader(error);
        });
    }

private:
    // A body over its route's limit is refused from its declared length, before it is read.
    void onHeader(beast::error_code error) {
        if (error) return onRead(error);
        const std::string_view target = parser_->get().target();
        const std::string_view path = target.substr(0, target.find('?'));
        const std::uint64_t limit = path.rfind(kFunctionsPrefix, 0) == 0
                                        ? EdgeFunctions::bodyLimit(path.substr(kFunctionsPrefix.size()), kMaxBodyBytes)
                                        : kMaxBodyBytes;
        // A declared length over the limit is refused at once. A chunked body declares none, so
        // the parser gets the limit as well and stops the read when the body passes it. On a path
        // outside the functions, a declared 9 MiB fails here, while a chunked body fails after 8
        // MiB.
        if (parser_->content_length() && *parser_->content_length() > limit) return onRead(http::error::body_limit);
        parser_->body_limit(limit);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code readError, std::size_t) { self->onRead(readError); });
    }

    // The end of every read, good or bad; onHeader comes here too with its own errors.
    void onRead(beast::error_code error) {
        if (error == http::error::body_limit) {
            const std::string_view target = parser_->get().target();
            const std::string_view path = target.substr(0, target.find('?'));
            response_ = std::make_shared<Response>(http::status::payload_too_large, 11);
            response_->body() = path.rfind(kFunctionsPrefix, 0) == 0
                                    ? EdgeFunctions::oversize(path.substr(kFunctionsPrefix.size())).body
                                    : R"({"code":"PGRST413","message":"request body too large"})";
            response_->set(http::field::content_type, "application/json; charset=utf-8");
            response_->set(http::field::access_control_allow_origin, "*");
            // The rest of the body may still be on its way and would be read as the next request,
            // so the connection cannot be reused.
            response_->keep_alive(false);
            response_->prepare_payload();
            return write();
        }
        // Covers a client that has hung up, a timeout and a malformed request; none of them gets
        // an answer.
        if (error) return close();
        if (beast::websocket::is_upgrade(parser_->get())) {
            auto refusal = refuseUpgrade(services_, parser_->get());
            if (!refusal) {
                // The socket and the parsed request move to the realtime session. This session
                // starts no further operation and ends when the handler returns.
                std::make_shared<RealtimeSession>(stream_.release_socket(), services_.realtime)->start(parser_->release());
                return;
            }
            response_ = std::make_shared<Response>(http::status::bad_request, 11);
            // Replaces the status given on construction with the refusal's own.
            response_->result(static_cast<unsigned>(refusal->status));
            response_->body() = refusal->body;
            response_->keep_alive(false);
            response_->prepare_payload();
            return write();
        }
        response_ = std::make_shared<Response>(answer(services_, parser_->get()));
        write();
    }

    // response_ is a member because async_write needs the message to stay in place until its
    // handler runs. The handler then chooses between reading on, lingering and closing.
    void write() {
        stream_.expires_after(kIdleTimeout);
        http::async_write(stream_, *response_, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) return self->close();
            if (!self->response_->keep_alive()) return self->linger();
            self->readNext();
        });
    }

    // After a last answer the client may still be sending (an oversize body): what it sends is read
    // and dropped for a moment, so closing does not reset the connection before it reads the answer.
    void linger() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        // Set once and not in lingerMore, so the two seconds limit the whole wait, however often
        // the client sends.
        stream_.expires_after(kLingerTime);
        lingerMore();
    }

    void lingerMore() {
        stream_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](beast::error_code error, std::size_t) {
            // Ends the loop when the client closes its side or the time is up.
            if (error) return self->close();
            self->lingerMore();
        });
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    }

    beast::tcp_stream stream_;
    ApiServices& services_;
    // Carries bytes that were read beyond one request over to the next.
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<Response> response_;
    // Each read overwrites the last; the contents are not looked at.
    std::array<char, 16 * 1024> drain_{};
};

}  // namespace

ApiServer::ApiServer(asio::io_context& io) : io_(io), acceptor_(io) {}

std::string ApiServer::listen(std::uint16_t port) { return net::listenOnLoopback(acceptor_, port); }

// Asks the socket itself, so after listening on port 0 it gives the port the system chose. The
// acceptor has to be open by then, or local_endpoint throws.
std::uint16_t ApiServer::port() const { return acceptor_.local_endpoint().port(); }

// The services are stored before the first accept, whose handler dereferences them. Meant to be
// called once: a second call would replace them while sessions still hold references.
void ApiServer::serve(ApiServices services) {
    services_.emplace(std::move(services));
    accept();
}

void ApiServer::accept() {
    // Each connection gets its own strand: handlers of one connection never run at once, while
    // connections proceed in parallel on the pool's threads.
    acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code error, tcp::socket socket) {
        // A failed accept is skipped, and the next one is started either way. The handler holds a
        // bare this, so the server has to exist for as long as the io_context runs handlers.
        if (!error) std::make_shared<Session>(std::move(socket), *services_)->readNext();
        accept();
    });
}

}  // namespace quorvane::backend
