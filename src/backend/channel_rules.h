// What the realtime channels allow: which topics exist, who may send which broadcast, and the
// sender every message carries, which is the server's and never the client's.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "api_error.h"

namespace quorvane::backend {

enum class ProjectRole { Viewer, Editor, Owner };

// The project id of "project:<uuid>" (lower-case canonical uuid), or nothing for any other topic.
std::optional<std::string> projectOfTopic(std::string_view topic);
// "owner", "editor" or "viewer" as the database answers them; anything else is no role.
std::optional<ProjectRole> roleFromLevel(std::string_view level);
// Viewers may move their pointer; every other broadcast changes the board and needs edit rights.
bool mayBroadcast(ProjectRole role, std::string_view event);
// The payload with `sender` set to the caller's id; a payload that is not an object is refused.
Result<nlohmann::json> stampSender(nlohmann::json payload, const std::string& userId);

}  // namespace quorvane::backend
