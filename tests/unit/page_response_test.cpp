// Serving the real start page: fresh nonces per response, each matching its own policy.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "asset_response.h"

namespace quorvane {
namespace {

// Asks serveAsset for entries of the real catalog and checks body, media type and content policy
// against each other. The attribute helper searches the returned HTML with a regular expression
// and gives the value of the first match, or an empty string when there is none, so the nonce
// found in the markup can be compared with the one named in the policy. Delivery by header and by
// meta tag are both covered, as are an icon and a missing path.
std::string attribute(const std::string& html, const std::string& name) {
    std::smatch match;
    const std::regex pattern(name + "=\"([^\"]+)\"");
    return std::regex_search(html, match, pattern) ? match[1].str() : std::string{};
}

TEST(PageResponse, EachResponseHasItsOwnNonceInItsOwnPolicy) {
    const auto context = build_app_context();
    const auto first = serveAsset(context, assets::catalog(), "/canvas/index.html", PolicyDelivery::Header);
    const auto second = serveAsset(context, assets::catalog(), "/canvas/index.html", PolicyDelivery::Header);
    ASSERT_EQ(first.status, AssetResponse::Status::Ok);
    ASSERT_EQ(second.status, AssetResponse::Status::Ok);
    EXPECT_EQ(first.body.find("__HOST_SCRIPT_NONCE__"), std::string::npos);
    EXPECT_EQ(first.body.find("__HOST_STYLE_NONCE__"), std::string::npos);

    const auto firstNonce = attribute(first.body, "nonce");
    const auto secondNonce = attribute(second.body, "nonce");
    // An empty nonce would turn the searches below into a search for a bare 'nonce-', so the test
    // stops here.
    ASSERT_FALSE(firstNonce.empty());
    EXPECT_NE(firstNonce, secondNonce);
    EXPECT_NE(first.contentPolicy.find("'nonce-" + firstNonce + "'"), std::string::npos);
    EXPECT_EQ(first.contentPolicy.find("'nonce-" + secondNonce + "'"), std::string::npos);
    EXPECT_NE(second.contentPolicy.find("'nonce-" + secondNonce + "'"), std::string::npos);
}

TEST(PageResponse, MetaDeliveryPutsThePolicyFirstInHead) {
    const auto context = build_app_context();
    const auto page = serveAsset(context, assets::catalog(), "/canvas/index.html", PolicyDelivery::Meta);
    ASSERT_EQ(page.status, AssetResponse::Status::Ok);
    const auto head = page.body.find("<head>");
    ASSERT_NE(head, std::string::npos);
    const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + page.contentPolicy + "\">";
    // "<head>" is six characters long, so head + 6 is the first byte after the tag. The comparison
    // gives 0 only if the meta tag starts exactly there, without even a space between.
    EXPECT_EQ(page.body.compare(head + 6, meta.size(), meta), 0);
}

TEST(PageResponse, OtherAssetsCarryNoPolicyAndKeepTheirBytes) {
    const auto context = build_app_context();
    const auto icon = serveAsset(context, assets::catalog(), "/ico/32.ico", PolicyDelivery::Header);
    ASSERT_EQ(icon.status, AssetResponse::Status::Ok);
    EXPECT_TRUE(icon.contentPolicy.empty());
    EXPECT_EQ(icon.mediaType, "image/x-icon");
    // The length 4 is spelled out because the literal starts with a zero byte, and without it the
    // expected string would be empty.
    EXPECT_EQ(icon.body.substr(0, 4), std::string("\0\0\1\0", 4));
    EXPECT_EQ(serveAsset(context, assets::catalog(), "/canvas/missing.js", PolicyDelivery::Header).status,
              AssetResponse::Status::NotFound);
}

}  // namespace
}  // namespace quorvane
