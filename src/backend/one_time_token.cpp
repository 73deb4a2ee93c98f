/*
 * Makes random tokens and their hashes, both as base64url text that fits into addresses and form
 * fields.
 */
#include "one_time_token.h"

#include <sodium.h>

#include <array>

#include "token_signer.h"

namespace quorvane::backend {

std::string newOneTimeToken() {
    std::array<unsigned char, 32> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    return base64UrlEncode({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// No key or salt goes in, so equal tokens give equal hashes and a row can be found by comparing
// them.
std::string oneTimeTokenHash(std::string_view token) {
    std::array<unsigned char, crypto_generichash_BYTES> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                       nullptr, 0);
    return base64UrlEncode({reinterpret_cast<const char*>(digest.data()), digest.size()});
}

}  // namespace quorvane::backend
