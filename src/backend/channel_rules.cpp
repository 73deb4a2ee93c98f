/*
 * Decides from plain values, with no stored state, which project a topic names, what a role may
 * send and whose name a message carries.
 */
#include "channel_rules.h"

namespace quorvane::backend {
namespace {

bool isCanonicalUuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // These positions split the 36 characters into groups of 8, 4, 4, 4 and 12. Capital hex
        // digits fail the test below.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> projectOfTopic(std::string_view topic) {
    constexpr std::string_view kPrefix = "project:";
    // substr shortens its count to fit, so a topic shorter than the prefix compares unequal and
    // does not throw.
    if (topic.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    const std::string_view id = topic.substr(kPrefix.size());
    // One spelling per project, so two clients of one project always share one channel.
    if (!isCanonicalUuid(id)) return std::nullopt;
    return std::string(id);
}

std::optional<ProjectRole> roleFromLevel(std::string_view level) {
    if (level == "owner") return ProjectRole::Owner;
    if (level == "editor") return ProjectRole::Editor;
    if (level == "viewer") return ProjectRole::Viewer;
    return std::nullopt;
}

bool mayBroadcast(ProjectRole role, std::string_view event) {
    return event == "cursor-move" || role == ProjectRole::Owner || role == ProjectRole::Editor;
}

Result<nlohmann::json> stampSender(nlohmann::json payload, const std::string& userId) {
    if (!payload.is_object()) return ApiError{400, "malformed_message", "a broadcast payload is an object", {}};
    // Overwrites any sender the client put in the payload, so receivers can rely on it.
    payload["sender"] = userId;
    return payload;
}

}  // namespace quorvane::backend
