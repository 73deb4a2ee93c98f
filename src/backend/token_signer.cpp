/*
 * Builds and checks tokens of three base64url parts joined by dots: header, claims and an HMAC
 * over the first two as written. sign and verify both get that HMAC from mac, and verify compares
 * it before it parses the claims. The key is set at construction and never changes, so a token
 * verifies only under the key that signed it.
 */
#include "token_signer.h"

#include <sodium.h>

#include <array>

namespace quorvane::backend {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const nlohmann::json kHeader = {{"alg", "HS256"}, {"typ", "JWT"}};

ApiError invalid(std::string message) { return {401, "bad_jwt", std::move(message), {}}; }

}  // namespace

std::string base64UrlEncode(std::string_view bytes) {
    std::string out;
    // The unpadded length rounded up: 1 byte takes 2 characters, 2 take 3 and 3 take 4.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char byte : bytes) {
        // Old bits fall off the top of the unsigned buffer; at most 14 bits are still unread here.
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(kAlphabet[(buffer >> bits) & 0x3f]);
        }
    }
    // The last bits are filled with zeros on the right, the form base64UrlDecode insists on.
    if (bits > 0) out.push_back(kAlphabet[(buffer << (6 - bits)) & 0x3f]);
    return out;
}

bool base64UrlDecode(std::string_view text, std::string& bytes) {
    bytes.clear();
    // One character left over carries 6 bits, too few for a byte, so no encoding has this length.
    if (text.size() % 4 == 1) return false;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        const std::size_t index = kAlphabet.find(c);
        if (index == std::string_view::npos) return false;
        buffer = (buffer << 6) | std::uint32_t(index);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(char((buffer >> bits) & 0xff));
        }
    }
    // Leftover bits must be zero, so each token has exactly one spelling.
    return (buffer & ((1u << bits) - 1)) == 0;
}

TokenSigner::TokenSigner(std::vector<unsigned char> key) : key_(std::move(key)) {}

// Returns the raw 32 digest bytes in a string, not text; sign encodes them, verify compares them
// as they are.
std::string TokenSigner::mac(std::string_view signingInput) const {
    std::array<unsigned char, crypto_auth_hmacsha256_BYTES> digest{};
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, key_.data(), key_.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(signingInput.data()),
                                  signingInput.size());
    crypto_auth_hmacsha256_final(&state, digest.data());
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string TokenSigner::sign(const nlohmann::json& claims) const {
    std::string input = base64UrlEncode(kHeader.dump()) + "." + base64UrlEncode(claims.dump());
    return input + "." + base64UrlEncode(mac(input));
}

Result<nlohmann::json> TokenSigner::verify(std::string_view token, std::int64_t nowSeconds) const {
    const std::size_t first = token.find('.');
    // Exactly two dots are required; a missing first dot passes on as a missing second.
    const std::size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
        return invalid("invalid JWT: token is malformed");
    std::string headerBytes, claimBytes, signature;
    if (!base64UrlDecode(token.substr(0, first), headerBytes) ||
        !base64UrlDecode(token.substr(first + 1, second - first - 1), claimBytes) ||
        !base64UrlDecode(token.substr(second + 1), signature))
        return invalid("invalid JWT: token is malformed");
    // Computed over the received text, not over re-encoded JSON, whose spelling could differ.
    const std::string expected = mac(token.substr(0, second));
    // The sizes must agree first, since sodium_memcmp reads the same length from both sides; it
    // takes constant time.
    if (signature.size() != expected.size() ||
        sodium_memcmp(signature.data(), expected.data(), expected.size()) != 0)
        return invalid("invalid JWT: signature is invalid");
    // The header is not consulted: we sign only one way, so a token naming another algorithm
    // ("none" included) simply fails the signature above.
    nlohmann::json claims = nlohmann::json::parse(claimBytes, nullptr, false);
    // Parsing without exceptions turns bad JSON into a discarded value, which is not an object and
    // ends here too.
    if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number_integer())
        return invalid("invalid JWT: token has no expiry");
    // The expiry second itself is too late: exp 1000 fails at now 1000.
    if (claims["exp"].get<std::int64_t>() <= nowSeconds) return invalid("JWT expired");
    return claims;
}

}  // namespace quorvane::backend
