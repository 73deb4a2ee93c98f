// The channels in memory: who is joined to each topic, their presences, and the fan-out of
// broadcasts and presence changes. Peers are held weakly; a peer that is gone is skipped.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channel_rules.h"

namespace quorvane::backend {

class RealtimePeer {
public:
    virtual ~RealtimePeer() = default;
    // Queues one encoded frame; called from any thread.
    virtual void deliver(std::shared_ptr<const std::string> frame) = 0;
    // The role userId now has on topic, asked again after the project's access changed; no role
    // means the peer has lost the channel. Called from any thread.
    virtual void reviewAccess(const std::string& topic, const std::string& userId, std::optional<ProjectRole> role) = 0;
};

class RealtimeHub {
public:
    // Adds the peer, joined as userId, to the topic; answers the presence state it joins (for its
    // presence_state).
    nlohmann::json join(const std::string& topic, const std::shared_ptr<RealtimePeer>& peer, const std::string& userId);
    // Removes the peer and its presence; the others see it leave.
    void leave(const std::string& topic, const RealtimePeer* peer);
    // Sends to every member of the topic but the sender (also the sender when includeSender).
    void broadcast(const std::string& topic, const RealtimePeer* sender, bool includeSender,
                   const std::shared_ptr<const std::string>& frame);
    // Sets or replaces the peer's presence under key; every member, the peer too, gets the diff.
    void track(const std::string& topic, const RealtimePeer* peer, const std::string& key, nlohmann::json meta);
    void untrack(const std::string& topic, const RealtimePeer* peer);
    // The peers joined to the topic now, with the user each joined as.
    std::vector<std::pair<std::string, std::shared_ptr<RealtimePeer>>> membersOf(const std::string& topic);
    std::vector<std::string> topics();

private:
    struct Presence {
        std::string key;
        nlohmann::json meta;
    };
    struct Member {
        std::weak_ptr<RealtimePeer> peer;
        std::string userId;
        std::optional<Presence> presence;
    };
    using Channel = std::map<const RealtimePeer*, Member>;

    static nlohmann::json stateOf(const Channel& channel);
    void sendDiff(const std::string& topic, const Channel& channel, const nlohmann::json& joins,
                  const nlohmann::json& leaves);
    void dropPresence(const std::string& topic, Channel& channel, Member& member);

    std::mutex mutex_;
    std::map<std::string, Channel> channels_;
    std::uint64_t nextRef_ = 0;
};

}  // namespace quorvane::backend
