// Password hashes in Argon2id's self-describing string form.
#pragma once

#include <optional>
#include <string>

namespace quorvane::backend {

class PasswordHasher {
public:
    // Empty when the machine cannot spare the memory the hash needs.
    static std::optional<std::string> hash(const std::string& password);
    static bool verify(const std::string& storedHash, const std::string& password);
    // Spends the time of one verification, so a missing account answers as slowly as a wrong password.
    static void verifyNothing(const std::string& password);
};

}  // namespace quorvane::backend
