// The accounts endpoints the client library calls: sign-up, password sign-in, the exchange of an
// identity provider's code, refresh with rotation, the user for a token and sign-out. Sessions live in the auth schema; refresh tokens
// are kept only as hashes and each may be used once.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>

#include "api_response.h"
#include "connection_pool.h"
#include "token_signer.h"

namespace quorvane::backend {

struct AuthSettings {
    std::string issuer;
    std::int64_t accessTokenSeconds = 3600;
    std::int64_t authCodeSeconds = 300;  // how long a provider's sign-in code may wait for its exchange
};

class AuthService {
public:
    using Clock = std::function<std::int64_t()>;  // seconds since the epoch

    AuthService(ConnectionPool& pool, const TokenSigner& signer, AuthSettings settings, Clock clock);

    ApiResponse signUp(const nlohmann::json& body);
    ApiResponse token(const std::string& grantType, const nlohmann::json& body);
    ApiResponse user(std::string_view authorization);
    ApiResponse signOut(std::string_view authorization, const std::string& scope);

private:
    ApiResponse passwordGrant(const nlohmann::json& body);
    ApiResponse refreshGrant(const nlohmann::json& body);
    ApiResponse pkceGrant(const nlohmann::json& body);
    // A new session for the user (or the next token of an existing one) as the client expects it.
    ApiResponse issueSession(const std::string& userId, const std::string& sessionId, const std::string& method);
    Result<nlohmann::json> sessionClaims(std::string_view authorization);

    ConnectionPool& pool_;
    const TokenSigner& signer_;
    AuthSettings settings_;
    Clock clock_;
};

}  // namespace quorvane::backend
