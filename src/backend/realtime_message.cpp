/*
 * Translates between wire frames and RealtimeMessage. Both decoders check a frame's structure
 * before they read from it, answer bad input with a 400 and end in the same struct, so later code
 * need not know which kind of frame arrived. Encoding produces the text form only.
 */
#include "realtime_message.h"

namespace quorvane::backend {
namespace {

constexpr unsigned char kUserBroadcastPush = 3;
constexpr unsigned char kJsonEncoding = 1;
// One byte for the kind, five for the field lengths and one for the encoding.
constexpr std::size_t kPushHeaderBytes = 7;

ApiError malformed(std::string why) { return {400, "malformed_message", std::move(why), {}}; }

bool isRef(const nlohmann::json& value) { return value.is_null() || value.is_string(); }

}  // namespace

Result<RealtimeMessage> decodeTextFrame(std::string_view frame) {
    // With exceptions turned off, invalid JSON gives a discarded value, which is not an array and
    // fails the next check.
    const nlohmann::json parsed = nlohmann::json::parse(frame, nullptr, false);
    if (!parsed.is_array() || parsed.size() != 5) return malformed("a message is an array of five");
    if (!isRef(parsed[0]) || !isRef(parsed[1])) return malformed("refs are strings or null");
    if (!parsed[2].is_string() || !parsed[3].is_string()) return malformed("topic and event are strings");
    if (!parsed[4].is_object()) return malformed("the payload is an object");
    return RealtimeMessage{parsed[0], parsed[1], parsed[2].get<std::string>(), parsed[3].get<std::string>(), parsed[4]};
}

// Byte 0 is the kind, bytes 1 to 5 are lengths, byte 6 is the encoding, then come the five fields
// and the payload. With lengths 1, 1, 4, 2 and 0 the fields fill bytes 7 to 14 and the payload
// starts at 15.
Result<RealtimeMessage> decodeBinaryFrame(std::string_view frame) {
    if (frame.size() < kPushHeaderBytes) return malformed("binary frame too short");
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(frame[i]); };
    if (byte(0) != kUserBroadcastPush) return malformed("unknown binary message kind");
    if (byte(6) != kJsonEncoding) return malformed("binary broadcast payloads are not accepted");
    std::size_t offset = kPushHeaderBytes;
    std::string_view fields[5];
    for (int i = 0; i < 5; ++i) {
        const std::size_t length = byte(1 + i);
        // The offset never passes the end of the frame, so this subtraction cannot wrap below
        // zero.
        if (frame.size() - offset < length) return malformed("binary header runs past the frame");
        fields[i] = frame.substr(offset, length);
        offset += length;
    }
    const auto [joinRef, ref, topic, userEvent, metadata] = fields;
    nlohmann::json userPayload = nlohmann::json::parse(frame.substr(offset), nullptr, false);
    // A frame that ends right after its fields is refused here too, since empty text is not JSON.
    if (userPayload.is_discarded()) return malformed("broadcast payload is not JSON");
    nlohmann::json payload = {{"type", "broadcast"}, {"event", std::string(userEvent)}, {"payload", std::move(userPayload)}};
    if (!metadata.empty()) {
        nlohmann::json meta = nlohmann::json::parse(metadata, nullptr, false);
        if (!meta.is_object()) return malformed("broadcast metadata is not an object");
        // Metadata can add keys but not replace type, event or payload: {"event": "x", "id": 1}
        // adds only id.
        for (auto& [key, value] : meta.items())
            if (!payload.contains(key)) payload[key] = value;
    }
    // A zero length means the ref is absent, which text frames express as null.
    const auto refOrNull = [](std::string_view text) { return text.empty() ? nlohmann::json() : nlohmann::json(text); };
    return RealtimeMessage{refOrNull(joinRef), refOrNull(ref), std::string(topic), "broadcast", std::move(payload)};
}

// The array order is the one decodeTextFrame reads. Without the replace handler, dump would throw
// on invalid UTF-8.
std::string encodeFrame(const RealtimeMessage& message) {
    // Topics and event names from binary frames are not checked as UTF-8; they are sent back repaired.
    return nlohmann::json::array({message.joinRef, message.ref, message.topic, message.event, message.payload})
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvane::backend
