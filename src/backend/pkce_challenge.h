// Proof-key code exchange: a flow starts with the hash of a secret the client keeps (the
// challenge) and ends only with the secret itself (the verifier), so a code that leaks on its way
// back through the browser is useless to whoever catches it.
#pragma once

#include <string_view>

namespace quorvane::backend {

// 43 to 128 characters of unpadded base64url: the shape of a SHA-256 challenge.
bool wellFormedCodeChallenge(std::string_view challenge);
// The verifier's SHA-256, in unpadded base64url, equals the challenge (compared in constant time).
bool codeVerifierMatches(std::string_view verifier, std::string_view challenge);

}  // namespace quorvane::backend
