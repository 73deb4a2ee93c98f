// Return addresses for the identity provider: only listed ones pass, compared by scheme, host, port
// and path, and an address that would read differently to a browser is not parsed at all.
#include <gtest/gtest.h>

#include "redirect_targets.h"

namespace quorvane::backend {
namespace {

// Builds RedirectTargets from a list of addresses and checks which addresses admit lets through,
// returning a value for a match and nothing otherwise. List entries that cannot be used are handed
// back through an optional second constructor argument. The helpers for a single address are
// covered too: withQueryParameters extends its query, and policySource turns a parsed address into
// a source for a content policy.
TEST(RedirectTargets, AdmitsOnlyListedAddresses) {
    // The entry with a path admits that path alone. The entry without one admits
    // /canvas/index.html and other paths on the same host and port.
    const RedirectTargets targets({"https://quorvane.app/support/host-oauth-callback.html", "http://127.0.0.1:8787",
                                   "quorvane://auth/callback"});
    struct Case {
        const char* address;
        bool admitted;
    };
    const Case cases[] = {
        {"https://quorvane.app/support/host-oauth-callback.html", true},
        {"https://quorvane.app/support/host-oauth-callback.html?deep_link=quorvane%3A%2F%2Fauth%2Fcallback", true},
        {"HTTPS://Quorvane.APP:443/support/host-oauth-callback.html", true},
        {"https://quorvane.app/support/host-oauth-callback.htm", false},
        {"https://quorvane.app/support/Host-oauth-callback.html", false},
        {"https://quorvane.app/support/", false},
        {"https://quorvane.app:8443/support/host-oauth-callback.html", false},
        {"http://quorvane.app/support/host-oauth-callback.html", false},
        {"https://evil.test/support/host-oauth-callback.html", false},
        {"https://quorvane.app.evil.test/support/host-oauth-callback.html", false},
        {"https://quorvane.app@evil.test/support/host-oauth-callback.html", false},
        {"https://evil.test@quorvane.app/support/host-oauth-callback.html", false},
        {"https://quorvane.app\\@evil.test/support/host-oauth-callback.html", false},
        {"https://quorvane.app/support/host-oauth-callback.html#access_token=x", false},
        {"https://quorvane.app/support/host-oauth-callback.html\t", false},
        {"//quorvane.app/support/host-oauth-callback.html", false},
        {"http://127.0.0.1:8787/canvas/index.html", true},
        {"http://127.0.0.1:8787", true},
        {"http://127.0.0.1:08787/canvas/", true},
        {"http://127.0.0.1:8787/canvas/#access_token=x", false},
        {"http://127.0.0.1:8787/canvas/ x", false},
        {"http://127.0.0.1:8787/canvas/\\x", false},
        {"http://127.0.0.1:8787/canvas/\x7f", false},
        {"http://127.0.0.1/canvas/index.html", false},
        {"http://localhost:8787/canvas/index.html", false},
        {"quorvane://auth/callback", true},
        {"quorvane://auth/callback/other", false},
        {"quorvane://evil/callback", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(targets.admit(c.address).has_value(), c.admitted) << c.address;
}

TEST(RedirectTargets, ListEntriesThatDoNotParseAreReported) {
    std::vector<std::string> rejected;
    const RedirectTargets targets({"https://quorvane.app/ok", "not a url", "https://x.test/a?b=c", "", "https://a;b.test/"},
                                 &rejected);
    // Unusable entries come back unchanged and in list order, the empty one included, and do not
    // stop the good entry from working. A list entry may not have a query, although an address
    // checked against the list may.
    EXPECT_EQ(rejected, (std::vector<std::string>{"not a url", "https://x.test/a?b=c", "", "https://a;b.test/"}));
    EXPECT_TRUE(targets.admit("https://quorvane.app/ok"));
}

TEST(RedirectTargets, ParametersFollowTheAddressOwnQueryAndPolicySourcesNameTheOrigin) {
    struct Case {
        const char* address;
        const char* withCode;
        const char* source;
    };
    // An address without a query gets "?", one with a query gets "&", and one ending in a bare "?"
    // gets no further separator. The value a+b&c=d is escaped to a%2Bb%26c%3Dd, because a raw "+"
    // could be read as a space and a raw "&" would start another parameter.
    const Case cases[] = {
        {"https://quorvane.app/r.html", "https://quorvane.app/r.html?code=a%2Bb%26c%3Dd", "https://quorvane.app"},
        {"https://quorvane.app/r.html?deep_link=x", "https://quorvane.app/r.html?deep_link=x&code=a%2Bb%26c%3Dd",
         "https://quorvane.app"},
        {"http://127.0.0.1:8787/canvas/?", "http://127.0.0.1:8787/canvas/?code=a%2Bb%26c%3Dd", "http://127.0.0.1:8787"},
        {"quorvane://auth/callback", "quorvane://auth/callback?code=a%2Bb%26c%3Dd", "quorvane:"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withQueryParameters(c.address, {{"code", "a+b&c=d"}}), c.withCode) << c.address;
        // The dereference relies on the row's address parsing. Web addresses give scheme, host and
        // any explicit port, while the custom scheme gives just "quorvane:", without the host.
        EXPECT_EQ(policySource(*parseTargetUrl(c.address)), c.source) << c.address;
    }
}

}  // namespace
}  // namespace quorvane::backend
