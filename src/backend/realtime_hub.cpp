/*
 * Keeps a map from topic to joined members and hands them frames that are already encoded. Public
 * methods take the mutex; the private helpers expect it to be held and must not lock it again, as
 * it is not recursive. Frames are delivered under that lock, so a peer's deliver must not call
 * back into the hub. A topic's entry appears with its first join and goes when its last member
 * leaves, and the other calls do nothing for an unknown topic. A destroyed peer keeps its entry
 * until leave is called with its pointer.
 */
#include "realtime_hub.h"

#include "realtime_message.h"

namespace quorvane::backend {
namespace {

// For key "u1" this gives {"u1": {"metas": [meta]}}, the same shape that stateOf builds for the
// whole channel.
nlohmann::json presenceEntry(const std::string& key, const nlohmann::json& meta) {
    return {{key, {{"metas", nlohmann::json::array({meta})}}}};
}

}  // namespace

// Members that share a key are merged: two connections tracked under "u1" give one entry with two
// metas.
nlohmann::json RealtimeHub::stateOf(const Channel& channel) {
    nlohmann::json state = nlohmann::json::object();
    for (const auto& [_, member] : channel) {
        if (!member.presence) continue;
        nlohmann::json& entry = state[member.presence->key];
        // Indexing a missing key creates a null, which has to become an object before anything is
        // appended.
        if (entry.is_null()) entry = {{"metas", nlohmann::json::array()}};
        entry["metas"].push_back(member.presence->meta);
    }
    return state;
}

void RealtimeHub::sendDiff(const std::string& topic, const Channel& channel, const nlohmann::json& joins,
                           const nlohmann::json& leaves) {
    // Encoded once and shared by pointer, so a large channel does not copy the text for each
    // member.
    const auto frame = std::make_shared<const std::string>(
        encodeFrame({nullptr, nullptr, topic, "presence_diff", {{"joins", joins}, {"leaves", leaves}}}));
    for (const auto& [_, member] : channel)
        if (auto peer = member.peer.lock()) peer->deliver(frame);
}

// Does nothing without a presence, so callers need not check. The leaves are copied out before the
// reset, which destroys their source.
void RealtimeHub::dropPresence(const std::string& topic, Channel& channel, Member& member) {
    if (!member.presence) return;
    const nlohmann::json leaves = presenceEntry(member.presence->key, member.presence->meta);
    member.presence.reset();
    sendDiff(topic, channel, nlohmann::json::object(), leaves);
}

nlohmann::json RealtimeHub::join(const std::string& topic, const std::shared_ptr<RealtimePeer>& peer,
                                 const std::string& userId) {
    std::lock_guard lock(mutex_);
    Channel& channel = channels_[topic];
    // The new member has no presence yet, so the returned state does not include this peer until
    // it calls track.
    channel[peer.get()] = Member{peer, userId, std::nullopt};
    return stateOf(channel);
}

void RealtimeHub::leave(const std::string& topic, const RealtimePeer* peer) {
    std::lock_guard lock(mutex_);
    auto channel = channels_.find(topic);
    if (channel == channels_.end()) return;
    auto member = channel->second.find(peer);
    if (member == channel->second.end()) return;
    // Moved out so the presence survives the erase. Erasing before the diff is sent keeps the
    // departing peer from receiving its own leave.
    Member gone = std::move(member->second);
    channel->second.erase(member);
    dropPresence(topic, channel->second, gone);
    if (channel->second.empty()) channels_.erase(channel);
}

void RealtimeHub::broadcast(const std::string& topic, const RealtimePeer* sender, bool includeSender,
                            const std::shared_ptr<const std::string>& frame) {
    std::lock_guard lock(mutex_);
    auto channel = channels_.find(topic);
    if (channel == channels_.end()) return;
    for (const auto& [key, member] : channel->second) {
        // A null sender matches no member, so everyone gets the frame whatever includeSender says.
        if (key == sender && !includeSender) continue;
        if (auto peer = member.peer.lock()) peer->deliver(frame);
    }
}

void RealtimeHub::track(const std::string& topic, const RealtimePeer* peer, const std::string& key,
                        nlohmann::json meta) {
    std::lock_guard lock(mutex_);
    auto channel = channels_.find(topic);
    if (channel == channels_.end()) return;
    auto member = channel->second.find(peer);
    if (member == channel->second.end()) return;
    // The counter is shared by all topics and guarded by the lock, so no two presences of this hub
    // carry the same ref.
    meta["phx_ref"] = std::to_string(++nextRef_);
    nlohmann::json leaves = nlohmann::json::object();
    // An update of the same key is one diff: the new presence joins, naming the one it replaces.
    if (member->second.presence && member->second.presence->key == key) {
        // If the first track got ref "1" and the next number is 2, the update carries phx_ref "2"
        // and phx_ref_prev "1".
        meta["phx_ref_prev"] = member->second.presence->meta["phx_ref"];
        leaves = presenceEntry(key, member->second.presence->meta);
    } else {
        // A presence under another key leaves in a diff of its own, sent before the new one joins.
        dropPresence(topic, channel->second, member->second);
    }
    member->second.presence = Presence{key, meta};
    sendDiff(topic, channel->second, presenceEntry(key, meta), leaves);
}

void RealtimeHub::untrack(const std::string& topic, const RealtimePeer* peer) {
    std::lock_guard lock(mutex_);
    auto channel = channels_.find(topic);
    if (channel == channels_.end()) return;
    auto member = channel->second.find(peer);
    if (member != channel->second.end()) dropPresence(topic, channel->second, member->second);
}

// Returns owning pointers, so the peers stay alive while the caller works on them after the lock
// is released.
std::vector<std::pair<std::string, std::shared_ptr<RealtimePeer>>> RealtimeHub::membersOf(const std::string& topic) {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, std::shared_ptr<RealtimePeer>>> members;
    auto channel = channels_.find(topic);
    if (channel == channels_.end()) return members;
    for (const auto& [_, member] : channel->second)
        if (auto peer = member.peer.lock()) members.emplace_back(member.userId, std::move(peer));
    return members;
}

// A snapshot: a topic may be gone by the time the caller acts on its name.
std::vector<std::string> RealtimeHub::topics() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [topic, _] : channels_) names.push_back(topic);
    return names;
}

}  // namespace quorvane::backend
