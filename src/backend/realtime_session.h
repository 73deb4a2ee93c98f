// One websocket connection of the realtime client: reads its messages, keeps the channels it has
// joined with the grant each was admitted with, answers every push that carries a ref, and drops
// a channel once the token it was joined or renewed with expires, or once its user loses access
// to the project; a changed role applies to the next message.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "realtime_message.h"
#include "realtime_service.h"

namespace quorvane::backend {

class RealtimeSession : public RealtimePeer, public std::enable_shared_from_this<RealtimeSession> {
public:
    RealtimeSession(boost::asio::ip::tcp::socket socket, RealtimeService& service);
    ~RealtimeSession() override;

    // Completes the upgrade the HTTP front has read, then reads messages until the client goes.
    void start(boost::beast::http::request<boost::beast::http::string_body> upgrade);
    void deliver(std::shared_ptr<const std::string> frame) override;
    void reviewAccess(const std::string& topic, const std::string& userId, std::optional<ProjectRole> role) override;

private:
    struct Channel {
        nlohmann::json joinRef;
        ChannelGrant grant;
        bool self = false;
        bool ack = false;
    };

    void readNext();
    void onMessage(const RealtimeMessage& message);
    void join(const RealtimeMessage& message);
    void leave(const std::string& topic);
    void applyRole(const std::string& topic, const std::string& userId, std::optional<ProjectRole> role);
    void onChannelMessage(Channel& channel, const RealtimeMessage& message);
    void reply(const RealtimeMessage& to, bool ok, nlohmann::json response = nlohmann::json::object());
    void close(const std::string& topic, const std::string& reason);
    void scheduleExpiry();
    void dropExpired();
    void queue(std::shared_ptr<const std::string> frame);
    void writeNext();
    void shutdown();

    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    RealtimeService& service_;
    boost::beast::flat_buffer buffer_;
    boost::asio::steady_timer expiry_;
    std::map<std::string, Channel> channels_;
    std::deque<std::shared_ptr<const std::string>> outbox_;
    bool writing_ = false;
    bool closed_ = false;
};

}  // namespace quorvane::backend
