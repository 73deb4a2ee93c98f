/*
 * Runs one websocket connection as a chain of handlers on the stream's executor: a finished read
 * decodes its frame, acts on it and starts the next read. channels_ is kept in step with the hub,
 * so joining, leaving, closing and shutting down change both. Outgoing frames pass through queue()
 * into outbox_, and writeNext() sends them one at a time. deliver() and reviewAccess() post to the
 * same executor, which must not run two handlers at once because this state has no lock. Handlers
 * hold a shared_ptr to the session, so a shared_ptr must own it before start() is called.
 */
#include "realtime_session.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <vector>

namespace quorvane::backend {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

constexpr std::size_t kMaxMessageBytes = 2 * 1024 * 1024;
constexpr std::string_view kTopicPrefix = "realtime:";

}  // namespace

// The timer is built on the stream's executor so that expiry takes its turn with reads and writes;
// ws_ is declared before expiry_ and is therefore ready here. The service is held by reference and
// must outlive the session.
RealtimeSession::RealtimeSession(asio::ip::tcp::socket socket, RealtimeService& service)
    : ws_(std::move(socket)), service_(service), expiry_(ws_.get_executor()) {}

// Covers a session destroyed without shutdown(), which would have emptied channels_. The hub is
// given the plain pointer, since shared_from_this() no longer works in a destructor.
RealtimeSession::~RealtimeSession() {
    for (const auto& [topic, _] : channels_) service_.hub().leave(topic, this);
}

void RealtimeSession::start(beast::http::request<beast::http::string_body> upgrade) {
    // The websocket layer gets its own timeouts below; a deadline left on the TCP stream by the
    // HTTP stage would otherwise cut off a healthy connection.
    beast::get_lowest_layer(ws_).expires_never();
    // Pings keep idle connections honest; the client's own heartbeat comes every 25 s.
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMaxMessageBytes);
    ws_.async_accept(upgrade, [self = shared_from_this()](beast::error_code error) {
        if (error) return self->shutdown();
        self->readNext();
    });
}

void RealtimeSession::readNext() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
        if (error) return self->shutdown();
        const std::string frame = beast::buffers_to_string(self->buffer_.data());
        // The frame was copied out first, so the buffer can be emptied here. Without this the next
        // message would be appended to the old one.
        self->buffer_.consume(self->buffer_.size());
        auto message = self->ws_.got_text() ? decodeTextFrame(frame) : decodeBinaryFrame(frame);
        // A frame that does not decode is skipped without an answer, and reading goes on.
        if (message.ok()) {
            // Payloads come from the client, and the JSON accessors throw on an unexpected type,
            // such as a number where a string is read. Catching here costs the client one error
            // reply instead of the connection.
            try {
                self->onMessage(message.value());
            } catch (const std::exception&) {
                self->reply(message.value(), false, {{"reason", "unexpected failure"}});
            }
        }
        self->readNext();
    });
}

// Tests run from the least state needed to the most: heartbeats belong to no channel, a join
// creates the membership, and everything else needs one. The joinRef must match too, so after a
// rejoin under "5" a late message still marked "3" is refused.
void RealtimeSession::onMessage(const RealtimeMessage& message) {
    if (message.topic == "phoenix") {
        if (message.event == "heartbeat") reply(message, true);
        return;
    }
    if (message.event == "phx_join") return join(message);
    auto channel = channels_.find(message.topic);
    // A message for a channel this connection has not joined (or that was dropped) is refused.
    if (channel == channels_.end() || channel->second.joinRef != message.joinRef)
        return reply(message, false, {{"reason", "not joined"}});
    if (message.event == "phx_leave") {
        leave(message.topic);
        return reply(message, true);
    }
    onChannelMessage(channel->second, message);
}

// The topic loses its prefix before admission: "realtime:room" is admitted as "room", while
// channels_ and the hub keep the full name. Since an earlier membership is dropped first, a
// refused rejoin leaves the topic unjoined.
void RealtimeSession::join(const RealtimeMessage& message) {
    if (message.topic.rfind(kTopicPrefix, 0) != 0) return reply(message, false, {{"reason", "no such channel"}});
    const std::string subTopic = message.topic.substr(kTopicPrefix.size());
    // A rejoin of the same topic replaces the earlier membership.
    if (channels_.count(message.topic)) leave(message.topic);

    const nlohmann::json& payload = message.payload;
    const nlohmann::json token = payload.value("access_token", nlohmann::json());
    const std::string tokenText = token.is_string() ? token.get<std::string>() : std::string();
    // Read before admit(), so that a change arriving while admission is under way also shows up as
    // a different count at the end.
    const std::uint64_t reviewsBefore = service_.reviewCount();
    auto grant = service_.admit(subTopic, tokenText);
    if (!grant.ok()) return reply(message, false, {{"reason", grant.error().message}});

    const nlohmann::json config = payload.value("config", nlohmann::json::object());
    const nlohmann::json broadcast = config.is_object() ? config.value("broadcast", nlohmann::json::object())
                                                        : nlohmann::json::object();
    const nlohmann::json presence = config.is_object() ? config.value("presence", nlohmann::json::object())
                                                       : nlohmann::json::object();
    // Only the JSON value true counts as set; a missing key, the number 1 and the string "true"
    // all read as false.
    auto flag = [](const nlohmann::json& object, const char* key) {
        return object.is_object() && object.value(key, nlohmann::json()) == true;
    };
    channels_[message.topic] = Channel{message.joinRef, grant.value(), flag(broadcast, "self"), flag(broadcast, "ack")};
    const nlohmann::json state = service_.hub().join(message.topic, shared_from_this(), grant.value().userId);
    // The join is answered before the presence state is queued, and outbox_ keeps that order, so
    // the client sees its join confirmed first.
    reply(message, true, {{"postgres_changes", nlohmann::json::array()}});
    if (flag(presence, "enabled"))
        queue(std::make_shared<const std::string>(
            encodeFrame({message.joinRef, nullptr, message.topic, "presence_state", state})));
    scheduleExpiry();
    // A change of access heard between our question and our joining passed this channel by.
    if (service_.reviewCount() != reviewsBefore) {
        // A new role is applied through the same path as a later review, and a 403 closes the
        // channel. Any other error leaves the first grant in place.
        auto again = service_.admit(subTopic, tokenText);
        if (again.ok()) applyRole(message.topic, again.value().userId, again.value().role);
        else if (again.error().status == 403) applyRole(message.topic, grant.value().userId, std::nullopt);
    }
}

void RealtimeSession::leave(const std::string& topic) {
    service_.hub().leave(topic, this);
    channels_.erase(topic);
    // The channel that left may have been the one the timer was waiting for.
    scheduleExpiry();
}

// Copies its arguments into a posted handler, because the caller's references may be gone by the
// time it runs and channels_ is to be touched only from the session's executor.
void RealtimeSession::reviewAccess(const std::string& topic, const std::string& userId,
                                   std::optional<ProjectRole> role) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), topic, userId, role] {
        self->applyRole(topic, userId, role);
    });
}

void RealtimeSession::applyRole(const std::string& topic, const std::string& userId, std::optional<ProjectRole> role) {
    auto channel = channels_.find(topic);
    // By the time a posted review runs, the topic may have been left or joined again by another
    // account; such a review no longer concerns this channel.
    if (channel == channels_.end() || channel->second.grant.userId != userId) return;
    if (!role) return close(topic, "You no longer have access to this project");
    channel->second.grant.role = *role;
}

// The channel reference points into channels_, and close() erases that entry, so each path that
// closes must return without touching the channel again.
void RealtimeSession::onChannelMessage(Channel& channel, const RealtimeMessage& message) {
    const nlohmann::json& payload = message.payload;
    const std::string kind = payload.value("type", std::string());
    if (message.event == "access_token") {
        const nlohmann::json token = payload.value("access_token", nlohmann::json());
        auto renewed = service_.renew(channel.grant, token.is_string() ? token.get<std::string>() : std::string());
        if (!renewed.ok()) return close(message.topic, renewed.error().message);
        // Renewal moves only the expiry; the user and role stay as they were granted. The timer
        // has to be set again because the earliest expiry may have changed.
        channel.grant.expiresAt = renewed.value();
        scheduleExpiry();
        return reply(message, true);
    }
    if (message.event == "broadcast" && kind == "broadcast") {
        const nlohmann::json event = payload.value("event", nlohmann::json());
        if (!event.is_string()) return reply(message, false, {{"reason", "a broadcast names its event"}});
        auto frame = service_.broadcastFrame(message.topic.substr(kTopicPrefix.size()), channel.grant,
                                             event.get<std::string>(), payload.value("payload", nlohmann::json::object()));
        if (!frame.ok()) return reply(message, false, {{"reason", frame.error().message}});
        service_.hub().broadcast(message.topic, this, channel.self, frame.value());
        // Success is answered only if the join asked for it, while the refusals above are sent
        // whatever that setting is.
        if (channel.ack) reply(message, true);
        return;
    }
    if (message.event == "presence" && kind == "presence") {
        const std::string action = payload.value("event", std::string());
        if (action == "untrack") {
            service_.hub().untrack(message.topic, this);
            return reply(message, true);
        }
        nlohmann::json meta = payload.value("payload", nlohmann::json::object());
        // The object check must precede the user_id assignment below, since indexing a JSON array
        // or string by key throws.
        if (action != "track" || !meta.is_object()) return reply(message, false, {{"reason", "unknown presence event"}});
        // A presence speaks for the account that joined, under that account's key.
        meta["user_id"] = channel.grant.userId;
        service_.hub().track(message.topic, this, channel.grant.userId, std::move(meta));
        return reply(message, true);
    }
    reply(message, false, {{"reason", "unknown event"}});
}

// A message without a ref expects no answer, so callers can reply unconditionally and the test
// lives here.
void RealtimeSession::reply(const RealtimeMessage& to, bool ok, nlohmann::json response) {
    if (to.ref.is_null()) return;
    queue(std::make_shared<const std::string>(encodeFrame(
        {to.joinRef, to.ref, to.topic, "phx_reply", {{"status", ok ? "ok" : "error"}, {"response", std::move(response)}}})));
}

void RealtimeSession::close(const std::string& topic, const std::string& reason) {
    auto channel = channels_.find(topic);
    if (channel == channels_.end()) return;
    // Copied before leave() erases the entry, as both frames below still need it. The topic
    // argument is used afterwards as well, so it must not refer to a key inside channels_.
    const nlohmann::json joinRef = channel->second.joinRef;
    leave(topic);
    // Told first, as a system message the page listens to, then closed for good.
    queue(std::make_shared<const std::string>(encodeFrame(
        {joinRef, nullptr, topic, "system",
         {{"message", reason}, {"status", "error"}, {"extension", "system"}, {"channel", topic.substr(kTopicPrefix.size())}}})));
    queue(std::make_shared<const std::string>(encodeFrame({joinRef, joinRef, topic, "phx_close", nlohmann::json::object()})));
}

// One timer serves all channels and waits for the earliest expiry. With the clock at 1000 and
// expiries at 1060 and 1300 it waits 60 seconds; an expiry of 990 gives -10, raised to 0, and
// fires at once.
void RealtimeSession::scheduleExpiry() {
    expiry_.cancel();
    if (channels_.empty() || closed_) return;
    std::int64_t first = INT64_MAX;
    for (const auto& [_, channel] : channels_) first = std::min(first, channel.grant.expiresAt);
    const std::int64_t wait = std::max<std::int64_t>(0, first - service_.now());
    expiry_.expires_after(std::chrono::seconds(wait));
    expiry_.async_wait([self = shared_from_this()](beast::error_code error) {
        // A cancelled wait arrives with an error and is ignored. One that had already completed
        // can still run after a cancel, which does no harm because dropExpired() checks each
        // expiry again.
        if (!error) self->dropExpired();
    });
}

void RealtimeSession::dropExpired() {
    const std::int64_t now = service_.now();
    // Topics are copied out first because close() erases from channels_, which would break the
    // loop over it.
    std::vector<std::string> expired;
    for (const auto& [topic, channel] : channels_)
        if (channel.grant.expiresAt <= now) expired.push_back(topic);
    for (const std::string& topic : expired) close(topic, "Token has expired");
    scheduleExpiry();
}

void RealtimeSession::deliver(std::shared_ptr<const std::string> frame) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
        self->queue(std::move(frame));
    });
}

// Starts a write only when none is running; otherwise the frame waits for writeNext() to reach it.
// After shutdown frames are discarded.
void RealtimeSession::queue(std::shared_ptr<const std::string> frame) {
    if (closed_) return;
    outbox_.push_back(std::move(frame));
    if (!writing_) writeNext();
}

void RealtimeSession::writeNext() {
    if (outbox_.empty() || closed_) {
        writing_ = false;
        return;
    }
    writing_ = true;
    ws_.text(true);
    // The write only refers to the frame's characters, so the frame stays at the front of outbox_
    // until the handler runs. The stream allows one write at a time, hence the next starts from
    // here.
    ws_.async_write(asio::buffer(*outbox_.front()), [self = shared_from_this()](beast::error_code error, std::size_t) {
        if (error) return self->shutdown();
        self->outbox_.pop_front();
        self->writeNext();
    });
}

// Both the read and the write handler may fail and call this, so the second call does nothing.
// Clearing channels_ spares the destructor a second round of leaving, and shutting the socket down
// makes pending operations finish and release their shared_ptr.
void RealtimeSession::shutdown() {
    if (closed_) return;
    closed_ = true;
    expiry_.cancel();
    for (const auto& [topic, _] : channels_) service_.hub().leave(topic, this);
    channels_.clear();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
}

}  // namespace quorvane::backend
