// Reads the caller from a request's headers: the project key must be one we signed, and the
// bearer token (when there is one) decides the role. Expired or forged tokens are refused.
#pragma once

#include <string_view>

#include "api_error.h"
#include "caller_identity.h"
#include "token_signer.h"

namespace quorvane::backend {

struct RequestCredentials {
    std::string_view apiKey;
    std::string_view authorization;
};

Result<CallerIdentity> identifyCaller(const TokenSigner& signer, const RequestCredentials& credentials,
                                      std::int64_t nowSeconds);
// The token after "Bearer ", or empty.
std::string_view bearerToken(std::string_view authorization);

}  // namespace quorvane::backend
