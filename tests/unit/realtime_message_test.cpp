// The realtime client's frames as the server reads them, and the topics and senders it allows.
#include <gtest/gtest.h>

#include <string>

#include "channel_rules.h"
#include "realtime_message.h"

namespace quorvane::backend {
namespace {

// A broadcast push as the client's serializer builds it: kind 3, five lengths, the encoding.
std::string binaryPush(const std::string& joinRef, const std::string& ref, const std::string& topic,
                       const std::string& event, const std::string& meta, const std::string& payload,
                       char encoding = 1) {
    // Seven header bytes come first, then the parts in the same order as their lengths. The
    // payload has no length of its own: it is whatever remains. With refs "3" and "9", topic "t",
    // event "e", no metadata and payload "{}", the header is 3,1,1,1,1,0,1 and the text after it
    // is 39te{}. A length has to fit in one char, so parts must stay short.
    std::string frame{char(3), char(joinRef.size()), char(ref.size()), char(topic.size()), char(event.size()),
                      char(meta.size()), encoding};
    return frame + joinRef + ref + topic + event + meta + payload;
}

// A text frame is a JSON array of exactly five fields, read by position: join ref, ref, topic,
// event, payload. The join ref may be null, but a ref given as a number is refused instead of
// being converted, and the payload must be an object.
TEST(RealtimeMessage, ReadsTextFrames) {
    struct Case {
        const char* what;
        std::string frame;
        bool accepted;
    };
    const Case cases[] = {
        {"join", R"(["1","1","realtime:project:x","phx_join",{"config":{}}])", true},
        {"heartbeat with null join ref", R"([null,"7","phoenix","heartbeat",{}])", true},
        {"four fields", R"(["1","1","t","e"])", false},
        {"six fields", R"(["1","1","t","e",{},1])", false},
        {"numeric ref", R"(["1",2,"t","e",{}])", false},
        {"topic not text", R"(["1","1",5,"e",{}])", false},
        {"payload not an object", R"(["1","1","t","e","x"])", false},
        {"not JSON", R"(["1","1")", false},
        {"an object", R"({"topic":"t"})", false},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeTextFrame(c.frame).ok(), c.accepted) << c.what;
    // Reads the first row again, so the join case has to stay at index 0.
    const auto join = decodeTextFrame(cases[0].frame);
    EXPECT_EQ(join.value().topic, "realtime:project:x");
    EXPECT_EQ(join.value().event, "phx_join");
    EXPECT_EQ(join.value().joinRef, "1");
}

TEST(RealtimeMessage, ReadsBinaryBroadcastPushes) {
    const std::string good = binaryPush("3", "9", "realtime:project:p", "item-update", "", R"({"itemId":"n1"})");
    struct Case {
        const char* what;
        std::string frame;
        bool accepted;
    };
    // Cutting the good frame to 12 bytes leaves the seven header bytes, both refs and only three
    // of the topic's 18 characters, so the stated lengths run past the end. Cutting it to 5 bytes
    // stops inside the header itself. Empty refs and empty metadata are accepted, but metadata
    // that is present has to be a JSON object.
    const Case cases[] = {
        {"JSON broadcast", good, true},
        {"with metadata", binaryPush("3", "9", "t", "e", R"({"persist":true})", "{}"), true},
        {"no refs", binaryPush("", "", "t", "e", "", "{}"), true},
        {"binary payload", binaryPush("3", "9", "t", "e", "", "\x01\x02", 0), false},
        {"payload not JSON", binaryPush("3", "9", "t", "e", "", "{"), false},
        {"metadata not an object", binaryPush("3", "9", "t", "e", "[1]", "{}"), false},
        {"lengths past the end", good.substr(0, 12), false},
        {"header cut short", good.substr(0, 5), false},
        {"a server-side kind", std::string(1, char(4)) + good.substr(1), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeBinaryFrame(c.frame).ok(), c.accepted) << c.what;

    const RealtimeMessage message = decodeBinaryFrame(good).value();
    EXPECT_EQ(message.joinRef, "3");
    EXPECT_EQ(message.ref, "9");
    EXPECT_EQ(message.topic, "realtime:project:p");
    // The message's own event becomes "broadcast", and the event named in the frame moves into the
    // payload, next to the type and the inner payload. A binary push thus ends up as a message
    // with the same fields as a text frame gives.
    EXPECT_EQ(message.event, "broadcast");
    EXPECT_EQ(message.payload, nlohmann::json::parse(R"({"type":"broadcast","event":"item-update","payload":{"itemId":"n1"}})"));
    // Metadata may add keys but never replace what the frame itself says.
    const auto sneaky = decodeBinaryFrame(binaryPush("", "", "t", "e", R"({"event":"other","persist":1})", "{}"));
    EXPECT_EQ(sneaky.value().payload["event"], "e");
    EXPECT_EQ(sneaky.value().payload["persist"], 1);
}

// A missing join ref is written as null and not left out, since dropping it would shift the other
// fields. The last check matters because nlohmann's dump throws on invalid UTF-8 by default, and
// the byte 0xFF never occurs in valid UTF-8.
TEST(RealtimeMessage, WritesFramesTheClientReads) {
    const std::string frame = encodeFrame({nullptr, "4", "realtime:project:p", "phx_reply", {{"status", "ok"}}});
    EXPECT_EQ(frame, R"([null,"4","realtime:project:p","phx_reply",{"status":"ok"}])");
    // Text that came in unchecked goes out as valid UTF-8.
    EXPECT_NO_THROW(encodeFrame({nullptr, nullptr, "t\xff", "e", nlohmann::json::object()}));
}

TEST(ChannelRules, ServesOnlyProjectTopics) {
    const std::string id = "0b5f7f7e-2c1a-4d7e-9b1a-3f2e1d0c9b8a";
    struct Case {
        std::string topic;
        bool isProject;
    };
    // The id must be lower case and fill the rest of the topic. The row with a misplaced hyphen
    // still has 36 characters, so a length check alone would let it through. The "realtime:"
    // prefix seen on the frames above is refused here, so it has to be removed before
    // projectOfTopic is called.
    const Case cases[] = {
        {"project:" + id, true},
        {"project:0B5F7F7E-2C1A-4D7E-9B1A-3F2E1D0C9B8A", false},
        {"project:" + id + "x", false},
        {"project:" + id.substr(1), false},
        {"project:0b5f7f7e2c1a-4d7e-9b1a-3f2e1d0c9b8a-", false},
        {"project:", false},
        {"projects:" + id, false},
        {"realtime:project:" + id, false},
        {"lobby", false},
    };
    for (const Case& c : cases) EXPECT_EQ(projectOfTopic(c.topic).has_value(), c.isProject) << c.topic;
    EXPECT_EQ(projectOfTopic("project:" + id).value(), id);
}

TEST(ChannelRules, ViewersOnlyMovePointersAndSendersAreStamped) {
    struct Case {
        ProjectRole role;
        const char* event;
        bool allowed;
    };
    // For viewers the rule is a list of what is allowed: "anything-else" is refused just like the
    // item events, so a new event name stays closed to them until it is admitted.
    const Case cases[] = {
        {ProjectRole::Viewer, "cursor-move", true},  {ProjectRole::Viewer, "item-create", false},
        {ProjectRole::Viewer, "item-update", false}, {ProjectRole::Viewer, "item-delete", false},
        {ProjectRole::Viewer, "item-batch", false},  {ProjectRole::Viewer, "anything-else", false},
        {ProjectRole::Editor, "item-update", true},  {ProjectRole::Owner, "item-batch", true},
    };
    for (const Case& c : cases) EXPECT_EQ(mayBroadcast(c.role, c.event), c.allowed) << c.event;
    // An unknown level gives no role at all instead of falling back to a default one.
    EXPECT_EQ(roleFromLevel("admin"), std::nullopt);

    // The sender the client wrote is replaced, not kept beside the stamped one, and the other keys
    // survive. An array or plain text has no place for a sender key, so stamping fails for both.
    EXPECT_EQ(stampSender({{"sender", "forged"}, {"x", 1}}, "u1").value(), nlohmann::json({{"sender", "u1"}, {"x", 1}}));
    EXPECT_FALSE(stampSender(nlohmann::json::array({1}), "u1").ok());
    EXPECT_FALSE(stampSender("text", "u1").ok());
}

}  // namespace
}  // namespace quorvane::backend
