/*
 * Decides who may use a channel and builds the frames, while the hub stores members and delivers.
 * Admission verifies the token, finds the topic's project and asks the database for the role; the
 * resulting grant is what later renewals and broadcasts are checked against. Topics arrive here
 * bare, but the hub knows them with the "realtime:" prefix, so code that crosses over must add or
 * strip it. Reviews ask for the roles again and tell the joined peers, and HTTP broadcasts use the
 * same grant and frame steps as admitted members.
 */
#include "realtime_service.h"

#include <map>
#include <optional>
#include <vector>

#include "realtime_message.h"

namespace quorvane::backend {
namespace {

constexpr std::string_view kTopicPrefix = "realtime:";

ApiError unauthorized(std::string message) { return {401, "unauthorized", std::move(message), {}}; }

// A valid signature is not enough, because a public key passes verification too; the claims must
// also name an authenticated user with a string id.
Result<CallerIdentity> userOf(const Result<nlohmann::json>& claims) {
    if (!claims.ok()) return unauthorized(claims.error().message);
    const nlohmann::json& value = claims.value();
    if (value.value("role", std::string()) != "authenticated" || !value.contains("sub") || !value["sub"].is_string())
        return unauthorized("sign in to join project channels");
    return CallerIdentity{"authenticated", value};
}

}  // namespace

// The role inside the key is not looked at, so a key that passes here can still be refused by
// admit.
bool RealtimeService::acceptsApiKey(std::string_view key) const { return signer_.verify(key, clock_()).ok(); }

// The topic and the caller's role are checked before the database is asked, so an unknown topic or
// an anonymous caller costs no query.
Result<ChannelGrant> RealtimeService::grantFor(std::string_view topic, const CallerIdentity& caller,
                                               std::int64_t expiresAt) {
    const auto projectId = projectOfTopic(topic);
    if (!projectId) return ApiError{404, "unknown_topic", "no such channel", {}};
    if (caller.role != "authenticated") return unauthorized("sign in to join project channels");
    auto role = access_.roleOf(*projectId, caller);
    if (!role.ok()) return role.error();
    return ChannelGrant{*projectId, caller.claims.value("sub", std::string()), role.value(), expiresAt};
}

Result<ChannelGrant> RealtimeService::admit(std::string_view topic, std::string_view token) {
    auto caller = userOf(signer_.verify(token, clock_()));
    if (!caller.ok()) return caller.error();
    return grantFor(topic, caller.value(), caller.value().claims["exp"].get<std::int64_t>());
}

void RealtimeService::reviewProject(const std::string& projectId) {
    // Raised before the members are listed. A join still in progress is missing from that list,
    // but it can see the count move.
    ++reviews_;
    const std::string topic = std::string(kTopicPrefix) + "project:" + projectId;
    // Holds one answer per user, so someone joined from three connections costs one query once the
    // answer is known. An empty role records a refusal.
    std::map<std::string, std::optional<ProjectRole>> roles;
    for (const auto& [userId, peer] : hub_.membersOf(topic)) {
        auto known = roles.find(userId);
        if (known == roles.end()) {
            // The hub keeps a member's user id but not the token, so the identity is rebuilt from
            // the id alone.
            const CallerIdentity caller{"authenticated", {{"sub", userId}, {"role", "authenticated"}}};
            auto role = access_.roleOf(projectId, caller);
            // A connection the database dropped is replaced when next borrowed: ask once more.
            if (!role.ok() && role.error().status == 503) role = access_.roleOf(projectId, caller);
            // Only the database's own no takes a channel away; a lost connection decides nothing.
            if (!role.ok() && role.error().status != 403) continue;
            // Only a role or a 403 gets this far. A peer skipped above leaves nothing stored, so
            // the same user's next peer asks the database afresh.
            known = roles.emplace(userId, role.ok() ? std::optional(role.value()) : std::nullopt).first;
        }
        // The hub's lock is already released here, so a peer that lost its role can call leave
        // without a deadlock.
        peer->reviewAccess(topic, userId, known->second);
    }
}

void RealtimeService::reviewAll() {
    for (const std::string& topic : hub_.topics()) {
        if (topic.rfind(kTopicPrefix, 0) != 0) continue;
        // The prefix is cut off first because projectOfTopic takes the bare form, "project:" and
        // the id.
        if (auto projectId = projectOfTopic(std::string_view(topic).substr(kTopicPrefix.size())))
            reviewProject(*projectId);
    }
}

// Neither asks for the role again nor changes the grant: role changes arrive through
// reviewProject, and the caller has to store the returned expiry itself.
Result<std::int64_t> RealtimeService::renew(const ChannelGrant& grant, std::string_view token) const {
    auto caller = userOf(signer_.verify(token, clock_()));
    if (!caller.ok()) return caller.error();
    // A channel stays with the user who joined it; another account joins on its own.
    if (caller.value().claims["sub"] != grant.userId) return unauthorized("the token belongs to another user");
    return caller.value().claims["exp"].get<std::int64_t>();
}

// Works from the grant without a query. The topic is not compared with the grant, so the caller
// must pass the one it was issued for.
Result<std::shared_ptr<const std::string>> RealtimeService::broadcastFrame(std::string_view topic,
                                                                           const ChannelGrant& grant,
                                                                           std::string_view event,
                                                                           nlohmann::json payload) const {
    if (!mayBroadcast(grant.role, event)) return ApiError{403, "forbidden", "viewers cannot change the board", {}};
    // Stamping can refuse the payload, and that error is passed on before any frame is built.
    auto stamped = stampSender(std::move(payload), grant.userId);
    if (!stamped.ok()) return stamped.error();
    const nlohmann::json body = {{"type", "broadcast"}, {"event", event}, {"payload", std::move(stamped.value())}};
    return std::make_shared<const std::string>(
        encodeFrame({nullptr, nullptr, std::string(kTopicPrefix) + std::string(topic), "broadcast", body}));
}

ApiResponse RealtimeService::httpBroadcast(std::string_view body, const CallerIdentity& caller) {
    const nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
    if (!request.is_object() || !request.contains("messages") || !request["messages"].is_array() ||
        request["messages"].empty())
        return restErrorResponse({400, "malformed_message", "expected {messages: [...]}", {}});
    // Each topic is granted once per request: five messages to two topics cost two role queries.
    std::map<std::string, ChannelGrant> grants;
    std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> frames;
    for (const nlohmann::json& message : request["messages"]) {
        if (!message.is_object() || !message.contains("topic") || !message["topic"].is_string() ||
            !message.contains("event") || !message["event"].is_string())
            return restErrorResponse({400, "malformed_message", "each message has a topic and an event", {}});
        const std::string topic = message["topic"];
        auto grant = grants.find(topic);
        if (grant == grants.end()) {
            // The grant lasts only for this request and its expiry is not read, so zero will do.
            auto granted = grantFor(topic, caller, 0);
            if (!granted.ok()) return restErrorResponse(granted.error());
            grant = grants.emplace(topic, granted.value()).first;
        }
        // A message without a payload is sent with an empty object.
        auto frame = broadcastFrame(topic, grant->second, message["event"].get<std::string>(),
                                    message.value("payload", nlohmann::json::object()));
        if (!frame.ok()) return restErrorResponse(frame.error());
        frames.emplace_back(std::string(kTopicPrefix) + topic, frame.value());
    }
    // Sending waits until every frame is built, so if the third of three messages is refused, the
    // first two have not gone out either. There is no sending peer to leave out, hence the null.
    for (const auto& [topic, frame] : frames) hub_.broadcast(topic, nullptr, false, frame);
    return {202, {}, {}};
}

}  // namespace quorvane::backend
