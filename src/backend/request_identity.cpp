/*
 * Works out who is calling from two credentials, checking the API key first and then the token
 * that carries the role. Each failure is a 401 whose code tells a missing key, an invalid key and
 * an unusable token apart.
 */
#include "request_identity.h"

#include <cctype>

namespace quorvane::backend {

std::string_view bearerToken(std::string_view authorization) {
    constexpr std::string_view kPrefix = "Bearer ";
    // A header holding just the prefix has no token and reads as empty, like one with another
    // scheme. The prefix matches in any letter case.
    if (authorization.size() <= kPrefix.size()) return {};
    for (std::size_t i = 0; i < kPrefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(authorization[i])) !=
            std::tolower(static_cast<unsigned char>(kPrefix[i])))
            return {};
    return authorization.substr(kPrefix.size());
}

Result<CallerIdentity> identifyCaller(const TokenSigner& signer, const RequestCredentials& credentials,
                                      std::int64_t nowSeconds) {
    if (credentials.apiKey.empty()) return ApiError{401, "no_api_key", "No API key found in request", {}};
    if (!signer.verify(credentials.apiKey, nowSeconds).ok())
        return ApiError{401, "invalid_api_key", "Invalid API key", {}};
    const std::string_view token = bearerToken(credentials.authorization);
    // Without a bearer token the key itself is the token, so its own role applies.
    auto claims = signer.verify(token.empty() ? credentials.apiKey : token, nowSeconds);
    if (!claims.ok()) return ApiError{401, "PGRST303", claims.error().message, {}};
    const std::string role = claims.value().value("role", std::string());
    if (role == "anon") return CallerIdentity{"anon", claims.value()};
    // A signed-in caller must have a text "sub"; its presence is tested before it is indexed.
    if (role == "authenticated" && claims.value().contains("sub") && claims.value()["sub"].is_string())
        return CallerIdentity{"authenticated", claims.value()};
    return ApiError{401, "PGRST303", "token carries no usable role", {}};
}

}  // namespace quorvane::backend
