// The policy text: directive order, and what is added for one response.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app_context.h"
#include "content_policy.h"

namespace quorvane {
namespace {

std::vector<std::string> directiveNames(const std::string& policy) {
    std::vector<std::string> names;
    std::stringstream stream(policy);
    std::string directive;
    while (std::getline(stream, directive, ';')) {
        const auto start = directive.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        directive = directive.substr(start);
        names.push_back(directive.substr(0, directive.find(' ')));
    }
    return names;
}

std::string directive(const std::string& policy, const std::string& name) {
    const auto at = policy.find(name + " ");
    const auto bare = policy.find(name + ";");
    const auto start = at != std::string::npos ? at : bare;
    if (start == std::string::npos) return {};
    return policy.substr(start, policy.find(';', start) - start);
}

const std::string_view kDigests[] = {"'sha256-AAAA'", "'sha256-BBBB'"};
const std::string_view kInline[] = {"'sha256-CCCC'"};

TEST(ContentPolicy, HasTheSixteenDirectivesInOrder) {
    const auto context = build_app_context();
    const auto policy = buildContentPolicy(context.policy, {"n0nce", kDigests, kInline}, PolicyDelivery::Header);
    const std::vector<std::string> expected = {
        "default-src", "script-src", "script-src-elem", "script-src-attr", "style-src", "img-src", "font-src",
        "connect-src", "media-src", "worker-src", "frame-src", "object-src", "base-uri", "frame-ancestors",
        "form-action", "upgrade-insecure-requests"};
    EXPECT_EQ(directiveNames(policy), expected);
    EXPECT_EQ(policy.back(), ';');
    EXPECT_EQ(policy.find(";;"), std::string::npos);
}

TEST(ContentPolicy, AddsTheNonceAndDigestsToScriptSrcOnly) {
    const auto context = build_app_context();
    const auto policy = buildContentPolicy(context.policy, {"n0nce", kDigests, kInline}, PolicyDelivery::Header);
    const auto scriptSrc = directive(policy, "script-src");
    for (const auto* source : {"'self'", "'unsafe-inline'", "'nonce-n0nce'", "'sha256-AAAA'", "'sha256-BBBB'",
                               "'sha256-CCCC'"}) {
        EXPECT_NE(scriptSrc.find(source), std::string::npos) << source;
    }
    EXPECT_EQ(directive(policy, "script-src-elem").find("nonce"), std::string::npos);
    EXPECT_EQ(directive(policy, "script-src-elem").find("sha256"), std::string::npos);
    // A nonce in style-src would switch off 'unsafe-inline' for every style attribute.
    EXPECT_EQ(directive(policy, "style-src"), "style-src 'self' 'unsafe-inline'");
}

TEST(ContentPolicy, AllowsObjectUrlsForFontsAndFetches) {
    const auto context = build_app_context();
    const auto policy = buildContentPolicy(context.policy, {}, PolicyDelivery::Header);
    EXPECT_NE(directive(policy, "font-src").find("blob:"), std::string::npos);
    EXPECT_NE(directive(policy, "connect-src").find("blob:"), std::string::npos);
}

TEST(ContentPolicy, MetaDeliveryLeavesOutFrameAncestors) {
    const auto context = build_app_context();
    const auto header = buildContentPolicy(context.policy, {}, PolicyDelivery::Header);
    const auto meta = buildContentPolicy(context.policy, {}, PolicyDelivery::Meta);
    EXPECT_EQ(directive(header, "frame-ancestors"), "frame-ancestors 'none'");
    EXPECT_EQ(directive(meta, "frame-ancestors"), "");
    EXPECT_EQ(directiveNames(meta).size(), 15u);
}

TEST(Nonces, AreFreshAndDistinct) {
    const auto first = freshNonces();
    const auto second = freshNonces();
    EXPECT_NE(first.script, second.script);
    EXPECT_NE(first.script, first.style);
    EXPECT_GE(first.script.size(), 22u);
    EXPECT_EQ(first.script.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
}

}  // namespace
}  // namespace quorvane
