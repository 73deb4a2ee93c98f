#include "cloud_backend.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace quorvane {
namespace {

constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";
constexpr std::string_view kUrlPlaceholder = "__CLOUD_BACKEND_URL__";
constexpr std::string_view kKeyPlaceholder = "__CLOUD_BACKEND_ANON_KEY__";
constexpr std::string_view kRelayPlaceholder = "__CLOUD_BACKEND_RELAY_PAGE__";
constexpr std::string_view kRelayPagePath = "/support/host-oauth-callback.html";
// The page's cloud start treats an address holding "YOUR_PROJECT" as no backend at all.
constexpr std::string_view kUnconfiguredUrl = "https://YOUR_PROJECT.supabase.co";

bool isPort(std::string_view text) {
    if (text.empty() || text.size() > 5 || text.front() == '0') return false;
    unsigned port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return error == std::errc() && end == text.data() + text.size() && port >= 1 && port <= 65535;
}

bool isBase64Url(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A JSON Web Token's shape: header, claims and signature, each non-empty base64url.
bool isTokenShaped(std::string_view key) {
    int parts = 1;
    std::size_t partLength = 0;
    for (const char c : key) {
        if (c == '.') {
            if (partLength == 0) return false;
            ++parts;
            partLength = 0;
        } else if (isBase64Url(c)) {
            ++partLength;
        } else {
            return false;
        }
    }
    return parts == 3 && partLength > 0;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::string CloudBackend::websocketOrigin() const {
    if (url.starts_with("https://")) return "wss://" + url.substr(8);
    if (url.starts_with("http://")) return "ws://" + url.substr(7);
    return {};
}

std::optional<CloudBackend> localCloudBackend(std::string_view url, std::string_view anonKey, std::string& problem) {
    if (!url.starts_with(kLoopbackPrefix) || !isPort(url.substr(kLoopbackPrefix.size()))) {
        problem = "the address must be http://127.0.0.1:<port>";
        return std::nullopt;
    }
    if (!isTokenShaped(anonKey)) {
        problem = "the public key must be three base64url parts joined by dots";
        return std::nullopt;
    }
    return CloudBackend{std::string(url), std::string(anonKey), std::string(url) + std::string(kRelayPagePath)};
}

CloudBackend localCloudBackendFromEnvironment(std::string_view program) {
    const char* url = std::getenv(kCloudUrlVariable);
    const char* key = std::getenv(kCloudAnonKeyVariable);
    if (!url && !key) return {};
    std::string problem;
    if (auto backend = localCloudBackend(url ? url : "", key ? key : "", problem)) return *backend;
    std::fprintf(stderr, "%.*s: cloud backend left off: %s (%s, %s)\n", int(program.size()), program.data(),
                 problem.c_str(), kCloudUrlVariable, kCloudAnonKeyVariable);
    return {};
}

std::string fillCloudConfig(std::string script, const CloudBackend& backend) {
    replaceAll(script, kUrlPlaceholder, backend.configured() ? std::string_view(backend.url) : kUnconfiguredUrl);
    replaceAll(script, kKeyPlaceholder, backend.configured() ? std::string_view(backend.anonKey) : std::string_view{});
    replaceAll(script, kRelayPlaceholder, backend.configured() ? std::string_view(backend.relayPage) : std::string_view{});
    return script;
}

}  // namespace quorvane
