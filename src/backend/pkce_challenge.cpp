/*
 * Tests a verifier against a stored challenge by hashing it and encoding the digest in the
 * challenge's own form, with a separate check of a challenge's length and alphabet.
 */
#include "pkce_challenge.h"

#include <sodium.h>

#include <array>
#include <cctype>
#include <string>

#include "token_signer.h"

namespace quorvane::backend {
namespace {

// A SHA-256 digest is 32 bytes, 256 bits, and at 6 bits a character that takes 43 characters
// without padding.
constexpr std::size_t kMinLength = 43;
constexpr std::size_t kMaxLength = 128;

}  // namespace

bool wellFormedCodeChallenge(std::string_view challenge) {
    if (challenge.size() < kMinLength || challenge.size() > kMaxLength) return false;
    for (const char c : challenge)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    return true;
}

bool codeVerifierMatches(std::string_view verifier, std::string_view challenge) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
    const std::string expected = base64UrlEncode({reinterpret_cast<const char*>(digest.data()), digest.size()});
    // Sizes go first because sodium_memcmp reads the same number of bytes from both sides.
    return expected.size() == challenge.size() &&
           sodium_memcmp(expected.data(), challenge.data(), expected.size()) == 0;
}

}  // namespace quorvane::backend
