// Signed access tokens: compact JSON Web Tokens with HMAC-SHA256, as the client library decodes
// them. Only tokens signed with our own key and still within their lifetime are accepted.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api_error.h"

namespace quorvane::backend {

std::string base64UrlEncode(std::string_view bytes);
// Empty optional-like answer: false when the text is not unpadded base64url.
bool base64UrlDecode(std::string_view text, std::string& bytes);

class TokenSigner {
public:
    explicit TokenSigner(std::vector<unsigned char> key);

    std::string sign(const nlohmann::json& claims) const;
    // The claims of a well-formed token with our signature whose "exp" (seconds) lies after now.
    Result<nlohmann::json> verify(std::string_view token, std::int64_t nowSeconds) const;

private:
    std::string mac(std::string_view signingInput) const;

    std::vector<unsigned char> key_;
};

}  // namespace quorvane::backend
