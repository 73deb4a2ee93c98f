// Access tokens: only our signature, our algorithm and an unexpired lifetime pass.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "token_signer.h"

namespace quorvane::backend {
namespace {

// Signs claims with TokenSigner and checks that verify accepts the untouched token and refuses
// altered, foreign and expired ones. A token is three base64url parts joined by dots, and the part
// helper cuts them out so that forged tokens can be put together from genuine pieces. The current
// time is passed to verify as kNow, so the results do not depend on the clock.
constexpr std::int64_t kNow = 1'800'000'000;

std::vector<unsigned char> key(unsigned char fill) { return std::vector<unsigned char>(32, fill); }

// Each step moves start just past the next dot: for a.b.c and index 1, start is 2 and the length
// 1. For the last part find returns npos, and the huge length makes substr run to the end.
std::string part(const std::string& token, int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) start = token.find('.', start) + 1;
    return token.substr(start, token.find('.', start) - start);
}

TEST(TokenSigner, AcceptsOnlyItsOwnUnexpiredTokens) {
    // sodium_init returns 1 when the library was already set up, so only a negative result is a
    // failure.
    ASSERT_GE(sodium_init(), 0);
    const TokenSigner signer(key(1));
    const TokenSigner stranger(key(2));
    const nlohmann::json claims = {{"sub", "u1"}, {"role", "authenticated"}, {"exp", kNow + 60}};
    const std::string good = signer.sign(claims);
    const std::string header = part(good, 0), payload = part(good, 1), signature = part(good, 2);
    auto encode = [](const nlohmann::json& json) { return base64UrlEncode(json.dump()); };
    std::string flipped = signature;
    // Picks a letter that differs from the current one, so the signature is sure to change while
    // staying within the base64url alphabet.
    flipped[3] = flipped[3] == 'A' ? 'B' : 'A';

    struct Case {
        const char* what;
        std::string token;
        bool accepted;
    };
    // The expiry must lie strictly after the given time: kNow + 60 passes, kNow itself does not. A
    // missing or textual expiry is refused even though the signature is genuine.
    const Case cases[] = {
        {"genuine", good, true},
        {"signed with another key", stranger.sign(claims), false},
        {"claims swapped after signing", header + "." + encode({{"sub", "u2"}, {"role", "authenticated"}, {"exp", kNow + 60}}) + "." + signature, false},
        {"one signature character changed", header + "." + payload + "." + flipped, false},
        {"algorithm none, no signature", encode({{"alg", "none"}}) + "." + payload + ".", false},
        {"expired a second ago", signer.sign({{"sub", "u1"}, {"exp", kNow - 1}}), false},
        {"expiring this second", signer.sign({{"sub", "u1"}, {"exp", kNow}}), false},
        {"no expiry", signer.sign({{"sub", "u1"}}), false},
        {"expiry as text", signer.sign({{"sub", "u1"}, {"exp", "9999999999"}}), false},
        {"two parts", header + "." + payload, false},
        {"four parts", good + ".x", false},
        {"padding in a part", good + "=", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        const auto verified = signer.verify(c.token, kNow);
        EXPECT_EQ(verified.ok(), c.accepted) << c.what;
        if (verified.ok()) {
            EXPECT_EQ(verified.value()["sub"], "u1") << c.what;
        }
    }
}

TEST(TokenSigner, Base64UrlRoundTripsAndRefusesOtherAlphabets) {
    // The lengths leave remainders of 0, 1 and 2 when divided by three, which covers each form of
    // the last group. The bytes 0xFF 0xFE encode to underscores, one of the characters that differ
    // from plain base64.
    for (const std::string& bytes : std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\xff\xfe\x00\x01", 4)}) {
        std::string decoded;
        ASSERT_TRUE(base64UrlDecode(base64UrlEncode(bytes), decoded)) << bytes;
        EXPECT_EQ(decoded, bytes);
    }
    std::string ignored;
    // The first two use the standard alphabet and padding. "Z" holds only six bits, too few for a
    // byte. "Zh" would decode to the same "f" as "Zg" but has a leftover bit set, so accepting it
    // would give one value two spellings.
    for (const char* text : {"a+b/", "Zg==", "Z", "Zh"}) EXPECT_FALSE(base64UrlDecode(text, ignored)) << text;
}

}  // namespace
}  // namespace quorvane::backend
