// Random secrets handed out once (refresh tokens, form tokens, sign-in codes) and the hash under
// which the database keeps each, so a copy of the database lets no one present them.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::backend {

std::string newOneTimeToken();  // 32 random bytes, base64url
std::string oneTimeTokenHash(std::string_view token);

}  // namespace quorvane::backend
