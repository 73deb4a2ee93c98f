/*
 * Hashes and checks passwords with libsodium's Argon2id, whose result string carries its own salt
 * and cost settings.
 */
#include "password_hasher.h"

#include <sodium.h>

#include <array>

namespace quorvane::backend {

std::optional<std::string> PasswordHasher::hash(const std::string& password) {
    std::array<char, crypto_pwhash_STRBYTES> out{};
    // Fails when the memory it needs cannot be had, so callers must handle nullopt.
    if (crypto_pwhash_str_alg(out.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return std::nullopt;
    return std::string(out.data());
}

bool PasswordHasher::verify(const std::string& storedHash, const std::string& password) {
    return crypto_pwhash_str_verify(storedHash.c_str(), password.data(), password.size()) == 0;
}

void PasswordHasher::verifyNothing(const std::string& password) {
    // Computed once, then checked against so that a call takes about as long as a real verify.
    static const std::optional<std::string> decoy = hash("decoy password");
    if (decoy) (void)verify(*decoy, password);
}

}  // namespace quorvane::backend
