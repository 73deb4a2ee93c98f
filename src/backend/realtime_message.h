// One message of the realtime channel protocol the page's client speaks (serializer "2.0.0"): a
// JSON array [join_ref, ref, topic, event, payload] in a text frame, or, for a broadcast the client
// sends, a binary frame with a small length-prefixed header and the broadcast's JSON payload.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "api_error.h"

namespace quorvane::backend {

inline constexpr std::string_view kRealtimeProtocolVersion = "2.0.0";

struct RealtimeMessage {
    nlohmann::json joinRef;  // string or null
    nlohmann::json ref;      // string or null
    std::string topic;
    std::string event;
    nlohmann::json payload = nlohmann::json::object();
};

Result<RealtimeMessage> decodeTextFrame(std::string_view frame);
// A client's broadcast push: kind 3, JSON-encoded user payload. Binary user payloads are refused:
// the server must read the payload to stamp its sender.
Result<RealtimeMessage> decodeBinaryFrame(std::string_view frame);
std::string encodeFrame(const RealtimeMessage& message);

}  // namespace quorvane::backend
