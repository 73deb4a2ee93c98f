// The rules of the realtime endpoint shared by the websocket and the REST broadcast: who may join
// a topic (a valid user token with a role in the topic's project), which broadcasts a member may
// send, and the frame the others receive, with the sender stamped from the token.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "api_response.h"
#include "caller_identity.h"
#include "channel_rules.h"
#include "project_access.h"
#include "realtime_hub.h"
#include "token_signer.h"

namespace quorvane::backend {

struct ChannelGrant {
    std::string projectId;
    std::string userId;
    ProjectRole role = ProjectRole::Viewer;
    std::int64_t expiresAt = 0;  // seconds, the token's "exp"
};

class RealtimeService {
public:
    RealtimeService(ProjectAccess& access, const TokenSigner& signer, std::function<std::int64_t()> clock)
        : access_(access), signer_(signer), clock_(std::move(clock)) {}

    RealtimeHub& hub() { return hub_; }
    std::int64_t now() const { return clock_(); }

    // A connection must carry the project's public key (or another token we signed).
    bool acceptsApiKey(std::string_view key) const;
    // Joining "project:<id>" with a user's access token.
    Result<ChannelGrant> admit(std::string_view topic, std::string_view token);
    // A token update: the same user, still valid; answers its new expiry.
    Result<std::int64_t> renew(const ChannelGrant& grant, std::string_view token) const;
    // The frame members of the topic receive for a broadcast, or the refusal.
    Result<std::shared_ptr<const std::string>> broadcastFrame(std::string_view topic, const ChannelGrant& grant,
                                                              std::string_view event, nlohmann::json payload) const;
    // Asks the database again for the role of everyone joined to the project's channel and tells
    // each of them; called once a change to the project's members or visibility has committed.
    void reviewProject(const std::string& projectId);
    // The same for every joined channel, for when changes may have gone unheard.
    void reviewAll();
    // Grows with every review; a join that sees it move while it was admitted asks again.
    std::uint64_t reviewCount() const { return reviews_.load(); }
    // POST /realtime/v1/api/broadcast: {messages: [{topic, event, payload, private}]}, all or none.
    ApiResponse httpBroadcast(std::string_view body, const CallerIdentity& caller);

private:
    Result<ChannelGrant> grantFor(std::string_view topic, const CallerIdentity& caller, std::int64_t expiresAt);

    RealtimeHub hub_;
    ProjectAccess& access_;
    const TokenSigner& signer_;
    std::function<std::int64_t()> clock_;
    std::atomic<std::uint64_t> reviews_{0};
};

}  // namespace quorvane::backend
