#include "content_policy.h"

#include <array>
#include <cstdint>
#include <random>

namespace quorvane {
namespace {

std::string base64(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t chunk = (std::uint32_t(bytes[i]) << 16) |
                                    (i + 1 < bytes.size() ? std::uint32_t(bytes[i + 1]) << 8 : 0) |
                                    (i + 2 < bytes.size() ? std::uint32_t(bytes[i + 2]) : 0);
        out += kAlphabet[(chunk >> 18) & 63];
        out += kAlphabet[(chunk >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=';
    }
    return out;
}

std::string randomNonce() {
    static thread_local std::random_device source;
    std::array<std::uint8_t, 18> bytes{};
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(source());
    return base64(bytes);
}

}  // namespace

PageNonces freshNonces() {
    return {randomNonce(), randomNonce()};
}

std::string buildContentPolicy(std::span<const PolicyDirective> directives, const PolicySources& sources,
                               PolicyDelivery delivery) {
    std::string policy;
    for (const auto& directive : directives) {
        if (delivery == PolicyDelivery::Meta && directive.name == "frame-ancestors") continue;
        if (!policy.empty()) policy += ' ';
        policy += directive.name;
        for (const auto source : directive.sources) {
            policy += ' ';
            policy += source;
        }
        if (directive.name == "script-src" || directive.name == "script-src-elem") {
            if (!sources.scriptNonce.empty()) {
                policy += " 'nonce-";
                policy += sources.scriptNonce;
                policy += '\'';
            }
        }
        // Script elements answer to script-src-elem alone, so the digests stand there once: twice
        // they made the header larger than common header limits (16 KB).
        if (directive.name == "script-src-elem") {
            for (const auto digest : sources.scriptDigests) (policy += ' ') += digest;
            for (const auto digest : sources.inlineScriptDigests) (policy += ' ') += digest;
        }
        if (directive.name == "connect-src" && sources.cloud && sources.cloud->configured()) {
            (policy += ' ') += sources.cloud->url;
            (policy += ' ') += sources.cloud->websocketOrigin();
        }
        policy += ';';
    }
    return policy;
}

}  // namespace quorvane
