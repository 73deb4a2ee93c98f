/*
 * Decides whether an address may be redirected to by comparing it in parts with a configured list.
 * List entries and requested addresses go through the same parser, so both have a lower-case
 * scheme and host and no default port when admit() compares them. The remaining functions turn an
 * address into a policy source or add parameters to it.
 */
#include "redirect_targets.h"

#include <cctype>

#include "ascii_text.h"

namespace quorvane::backend {
namespace {

// Digits, "+", "-" and "." are allowed only after the first character, which must be a letter.
bool isSchemeChar(char c, bool first) {
    if (std::isalpha(static_cast<unsigned char>(c))) return true;
    return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

bool isHostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

std::string defaultPort(const std::string& scheme) {
    if (scheme == "http") return "80";
    if (scheme == "https") return "443";
    return {};
}

}  // namespace

std::optional<TargetUrl> parseTargetUrl(std::string_view text) {
    if (text.empty() || text.size() > 2048) return std::nullopt;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f || c == '\\' || c == '#') return std::nullopt;
    }
    const std::size_t colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
        if (!isSchemeChar(text[i], i == 0)) return std::nullopt;

    TargetUrl url;
    url.scheme = asciiLower(text.substr(0, colon));
    const std::string_view rest = text.substr(colon + 3);
    // The authority ends at the first "/" or "?", or at the end of the text when there is neither.
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
    const std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view host = authority;
    if (const std::size_t portAt = authority.rfind(':'); portAt != std::string_view::npos) {
        host = authority.substr(0, portAt);
        const std::string_view port = authority.substr(portAt + 1);
        if (port.empty() || port.size() > 5) return std::nullopt;
        for (const char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        // Leading zeros go before the comparison with the default, so "0443" on https becomes
        // "443" and then empty, equal to an address with no port.
        url.port = std::string(port);
        while (url.port.size() > 1 && url.port.front() == '0') url.port.erase(0, 1);
        if (url.port == defaultPort(url.scheme)) url.port.clear();
    }
    if (host.empty()) return std::nullopt;
    // This also turns away "@" and square brackets, so user names and bracketed IPv6 hosts do not
    // parse.
    for (const char c : host)
        if (!isHostChar(c)) return std::nullopt;
    url.host = asciiLower(host);

    const std::string_view pathAndQuery = rest.substr(authorityEnd);
    const std::size_t question = pathAndQuery.find('?');
    url.path = std::string(pathAndQuery.substr(0, question));
    if (url.path.empty()) url.path = "/";
    if (question != std::string_view::npos) url.query = std::string(pathAndQuery.substr(question + 1));
    return url;
}

// A default port is already empty after parsing, so https on 443 yields no port, while 8443 is
// written out.
std::string policySource(const TargetUrl& url) {
    if (url.scheme != "http" && url.scheme != "https") return url.scheme + ":";
    return url.scheme + "://" + url.host + (url.port.empty() ? "" : ":" + url.port);
}

std::string withQueryParameters(std::string_view url,
                                const std::vector<std::pair<std::string, std::string>>& parameters) {
    std::string out(url);
    bool hasQuery = out.find('?') != std::string::npos;
    for (const auto& [name, value] : parameters) {
        // Adds "&" only where a separator is missing: "/cb?x=1" gains one, "/cb?" and "/cb?x=1&"
        // do not. An address without a query gets its "?" from the first parameter, so back() is
        // never called on an empty string.
        if (!hasQuery) out += '?';
        else if (out.back() != '?' && out.back() != '&') out += '&';
        hasQuery = true;
        out += percentEncoded(name, "-_.~") + "=" + percentEncoded(value, "-_.~");
    }
    return out;
}

RedirectTargets::RedirectTargets(const std::vector<std::string>& entries, std::vector<std::string>* rejected) {
    for (const std::string& entry : entries) {
        auto url = parseTargetUrl(entry);
        // An entry with a query is rejected as well, because admit() does not compare queries; a
        // bare trailing "?" counts as no query.
        if (url && url->query.empty()) entries_.push_back(std::move(*url));
        else if (rejected) rejected->push_back(entry);
    }
}

// Returns the requested address, with its own path and query, and not the matching entry.
std::optional<TargetUrl> RedirectTargets::admit(std::string_view redirectTo) const {
    auto url = parseTargetUrl(redirectTo);
    if (!url) return std::nullopt;
    for (const TargetUrl& entry : entries_) {
        if (entry.scheme != url->scheme || entry.host != url->host || entry.port != url->port) continue;
        // Paths compare exactly, including case and a trailing slash: "/cb" does not admit "/cb/".
        if (entry.path == "/" || entry.path == url->path) return url;
    }
    return std::nullopt;
}

}  // namespace quorvane::backend
