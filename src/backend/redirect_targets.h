// Where the identity provider may send a browser back to: only addresses on a configured list,
// so a sign-in code never travels to a page someone else chose. An entry that is a bare origin
// admits every path on it; any other entry admits its own path, with any query.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::backend {

struct TargetUrl {
    std::string scheme;  // lower case
    std::string host;    // lower case
    std::string port;    // empty for the scheme's default
    std::string path;    // "/" when none was given
    std::string query;   // without its "?"
};

// Empty for anything but a plain absolute address: no user part, no fragment, no white space,
// control or non-ASCII characters, no backslashes.
std::optional<TargetUrl> parseTargetUrl(std::string_view text);

// The source a content-security policy names this address's origin by ("quorvane:" for a scheme
// without a web origin).
std::string policySource(const TargetUrl& url);

// The address with the parameters added after its own query, each value percent-encoded.
std::string withQueryParameters(std::string_view url, const std::vector<std::pair<std::string, std::string>>& parameters);

class RedirectTargets {
public:
    // Entries that do not parse are dropped; `rejected` lists them for the caller to report.
    explicit RedirectTargets(const std::vector<std::string>& entries, std::vector<std::string>* rejected = nullptr);

    std::optional<TargetUrl> admit(std::string_view redirectTo) const;

private:
    std::vector<TargetUrl> entries_;
};

}  // namespace quorvane::backend
