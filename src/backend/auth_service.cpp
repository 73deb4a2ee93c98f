/*
 * Creates accounts, checks what a client presents to sign in, and keeps the resulting sessions in
 * the auth schema. Sign-up and the three grants first settle the user's id in a transaction of
 * their own, then finish in issueSession, which stores the session and refresh token and signs the
 * access token. Calls that carry an access token pass through sessionClaims, which verifies it and
 * then looks for its session row, so deleting that row ends the token's use here. A method gives
 * its connection back before it calls another that borrows.
 */
#include "auth_service.h"

#include <pqxx/pqxx>

#include "ascii_text.h"
#include "one_time_token.h"
#include "password_hasher.h"
#include "pkce_challenge.h"
#include "request_identity.h"

namespace quorvane::backend {
namespace {

// Both limits count bytes, not characters, because they are compared with std::string::size(). The
// refusal in signUp spells out the 6, so the two change together.
constexpr std::size_t kMinPasswordLength = 6;
constexpr std::size_t kMaxPasswordLength = 1024;

// Shared by issueSession and user(), so the client sees one shape of user object whichever call it
// came from. The cast to text lets user() send the column as the reply body unparsed, while
// issueSession parses it to copy members into the claims.
const char* const kUserJsonSql = R"SQL(
select json_build_object(
  'id', u.id, 'aud', 'authenticated', 'role', 'authenticated', 'email', u.email,
  'email_confirmed_at', u.email_confirmed_at, 'confirmed_at', u.email_confirmed_at,
  'last_sign_in_at', u.last_sign_in_at, 'app_metadata', u.raw_app_meta_data,
  'user_metadata', u.raw_user_meta_data, 'identities', '[]'::json,
  'created_at', u.created_at, 'updated_at', u.updated_at, 'is_anonymous', false)::text
from auth.users u where u.id = $1
)SQL";

ApiError invalidCredentials() { return {400, "invalid_credentials", "Invalid login credentials", {}}; }

// A body that is not an object, a missing key and a value that is not a string all read as empty,
// so callers test for empty alone. The contains check must come before the indexing, since
// operator[] on a const json requires the key to exist.
std::string stringField(const nlohmann::json& body, const char* key) {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return {};
    return body[key].get<std::string>();
}

ApiError databaseFailure(const std::exception& error) { return {500, "unexpected_failure", error.what(), {}}; }

}  // namespace

AuthService::AuthService(ConnectionPool& pool, const TokenSigner& signer, AuthSettings settings, Clock clock)
    : pool_(pool), signer_(signer), settings_(std::move(settings)), clock_(std::move(clock)) {}

ApiResponse AuthService::signUp(const nlohmann::json& body) {
    const std::string email = asciiLower(stringField(body, "email"));
    const std::string password = stringField(body, "password");
    if (!plausibleEmail(email))
        return authErrorResponse({400, "validation_failed", "Unable to validate email address: invalid format", {}});
    if (password.size() < kMinPasswordLength)
        return authErrorResponse({422, "weak_password", "Password should be at least 6 characters.", {}});
    if (password.size() > kMaxPasswordLength)
        return authErrorResponse({422, "validation_failed", "Password is too long", {}});
    // Hashing is done before a connection is borrowed, so other requests can use the pool in the
    // meantime.
    const std::optional<std::string> hash = PasswordHasher::hash(password);
    if (!hash) return authErrorResponse({500, "unexpected_failure", "Password could not be stored", {}});
    // Metadata of any type but object is replaced by {} and not refused.
    const nlohmann::json metadata = body.contains("data") && body["data"].is_object() ? body["data"] : nlohmann::json::object();
    std::string userId;
    try {
        auto lease = pool_.borrow();
        pqxx::work tx(*lease);
        // A conflicting row makes the insert return nothing instead of raising an error, so an
        // empty result means the account exists. Leaving the decision to the database also settles
        // two sign-ups for one address at the same moment: one gets the id, the other gets no row.
        const pqxx::result row = tx.exec_params(
            "insert into auth.users (email, encrypted_password, raw_user_meta_data, email_confirmed_at) "
            "values ($1, $2, $3::jsonb, now()) on conflict do nothing returning id",
            email, *hash, metadata.dump());
        if (row.empty()) return authErrorResponse({422, "user_already_exists", "User already registered", {}});
        userId = row[0][0].as<std::string>();
        tx.commit();
    } catch (const std::exception& error) {
        return authErrorResponse(databaseFailure(error));
    }
    // The lease ended with the try block. Calling this inside it would borrow a second connection
    // while holding the first, and with a pool of one that wait would not end.
    return issueSession(userId, {}, "password");
}

ApiResponse AuthService::token(const std::string& grantType, const nlohmann::json& body) {
    if (grantType == "password") return passwordGrant(body);
    if (grantType == "refresh_token") return refreshGrant(body);
    if (grantType == "pkce") return pkceGrant(body);
    return authErrorResponse({400, "validation_failed", "unsupported_grant_type", {}});
}

ApiResponse AuthService::passwordGrant(const nlohmann::json& body) {
    const std::string email = asciiLower(stringField(body, "email"));
    const std::string password = stringField(body, "password");
    // Copied out of the result so that the password is verified after the connection has gone back
    // to the pool.
    std::optional<std::string> userId, storedHash;
    try {
        auto lease = pool_.borrow();
        pqxx::read_transaction tx(*lease);
        const pqxx::result row =
            tx.exec_params("select id, encrypted_password from auth.users where lower(email) = $1", email);
        // An account without a stored password leaves both values unset and is answered as if the
        // address were unknown.
        if (!row.empty() && !row[0][1].is_null()) {
            userId = row[0][0].as<std::string>();
            storedHash = row[0][1].as<std::string>();
        }
    } catch (const std::exception& error) {
        return authErrorResponse(databaseFailure(error));
    }
    // An unknown address, an account with no password and a wrong password all get the same error,
    // so the reply does not tell which addresses are registered.
    if (!storedHash) {
        PasswordHasher::verifyNothing(password);
        return authErrorResponse(invalidCredentials());
    }
    if (!PasswordHasher::verify(*storedHash, password)) return authErrorResponse(invalidCredentials());
    return issueSession(*userId, {}, "password");
}

ApiResponse AuthService::refreshGrant(const nlohmann::json& body) {
    const std::string presented = stringField(body, "refresh_token");
    if (presented.empty())
        return authErrorResponse({400, "validation_failed", "Invalid Refresh Token: Refresh Token Not Found", {}});
    std::string userId, sessionId;
    try {
        auto lease = pool_.borrow();
        pqxx::work tx(*lease);
        // The lock on the token row puts two simultaneous uses of one token in order: the second
        // waits for the first to commit, then reads revoked as true and takes the reuse branch.
        // Without it both could read false and both be given a successor.
        const pqxx::result row = tx.exec_params(
            "select t.revoked, s.id, s.user_id from auth.refresh_tokens t join auth.sessions s on s.id = t.session_id "
            "where t.token_hash = $1 for update of t",
            oneTimeTokenHash(presented));
        if (row.empty())
            return authErrorResponse(
                {400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found", {}});
        sessionId = row[0][1].as<std::string>();
        userId = row[0][2].as<std::string>();
        if (row[0][0].as<bool>()) {
            // A used token again means it leaked or was copied: end the whole session.
            tx.exec_params("delete from auth.sessions where id = $1", sessionId);
            // Without this commit the return would roll the deletion back and the session would
            // live on.
            tx.commit();
            return authErrorResponse(
                {400, "refresh_token_already_used", "Invalid Refresh Token: Already Used", {}});
        }
        // The row is marked and not deleted, because a later use of the same token is recognised
        // by finding it revoked. A deleted row would look like a token that was never issued.
        tx.exec_params("update auth.refresh_tokens set revoked = true where token_hash = $1", oneTimeTokenHash(presented));
        tx.commit();
    } catch (const std::exception& error) {
        return authErrorResponse(databaseFailure(error));
    }
    // Passing the session id makes issueSession add a token to that session instead of opening
    // another, so the session_id claim stays the same across refreshes.
    return issueSession(userId, sessionId, "token_refresh");
}

// The code the provider page sent back, with the verifier whose hash the flow started with. A code
// is spent by its first presentation, right or wrong, and lives for a few minutes only.
ApiResponse AuthService::pkceGrant(const nlohmann::json& body) {
    const std::string code = stringField(body, "auth_code");
    const std::string verifier = stringField(body, "code_verifier");
    if (code.empty() || verifier.empty())
        return authErrorResponse({400, "validation_failed",
                                  "invalid request: both auth code and code verifier should be non-empty", {}});
    std::string userId;
    try {
        auto lease = pool_.borrow();
        pqxx::work tx(*lease);
        // Deleting and reading in one statement means that of two simultaneous exchanges just one
        // receives the row. The age is judged by the database's clock: with 300 seconds, a code
        // issued at 12:00:00 passes at 12:04:59 and fails at 12:05:00.
        const pqxx::result row = tx.exec_params(
            "delete from auth.flow_state where auth_code_hash = $1 "
            "returning user_id, code_challenge, code_issued_at > now() - make_interval(secs => $2)",
            oneTimeTokenHash(code), settings_.authCodeSeconds);
        // The commit comes before the checks because each refusal below returns early, which would
        // otherwise undo the deletion and leave the code usable for another guess at the verifier.
        // The result holds its own copy of the row, so it can still be read.
        tx.commit();
        if (row.empty() || row[0][0].is_null())
            return authErrorResponse({404, "flow_state_not_found", "invalid flow state, no valid flow state found", {}});
        if (!row[0][2].as<bool>())
            return authErrorResponse({400, "flow_state_expired", "invalid flow state, flow state has expired", {}});
        // The challenge was saved when the flow began, so knowing the code is not enough: the
        // caller must also hold the verifier that matches it.
        if (!codeVerifierMatches(verifier, row[0][1].as<std::string>()))
            return authErrorResponse(
                {400, "bad_code_verifier", "code challenge does not match previously saved code verifier", {}});
        userId = row[0][0].as<std::string>();
    } catch (const std::exception& error) {
        return authErrorResponse(databaseFailure(error));
    }
    return issueSession(userId, {}, "oauth");
}

// An empty existingSession opens a new session; otherwise the new refresh token joins the given
// one. The caller must already have established who the user is, as nothing here checks it. The
// method is recorded in the token's amr claim.
ApiResponse AuthService::issueSession(const std::string& userId, const std::string& existingSession,
                                      const std::string& method) {
    // Kept in a local until the reply is built, since the database receives just its hash and the
    // value cannot be read back.
    const std::string refreshToken = newOneTimeToken();
    std::string sessionId = existingSession;
    nlohmann::json user;
    try {
        auto lease = pool_.borrow();
        pqxx::work tx(*lease);
        // A refresh skips this branch, so last_sign_in_at keeps the time of the last real sign-in.
        // The update runs before the user is read below, which lets the returned object show the
        // new time.
        if (sessionId.empty()) {
            sessionId = tx.exec_params1("insert into auth.sessions (user_id) values ($1) returning id", userId)[0]
                            .as<std::string>();
            tx.exec_params("update auth.users set last_sign_in_at = now(), updated_at = now() where id = $1", userId);
        }
        tx.exec_params("insert into auth.refresh_tokens (token_hash, session_id) values ($1, $2)",
                       oneTimeTokenHash(refreshToken), sessionId);
        // exec_params1 throws unless exactly one row comes back, so if the user has been deleted
        // in the meantime the whole transaction rolls back and no tokens are handed out.
        user = nlohmann::json::parse(tx.exec_params1(kUserJsonSql, userId)[0].as<std::string>());
        tx.commit();
    } catch (const std::exception& error) {
        return authErrorResponse(databaseFailure(error));
    }
    // One reading of the clock serves iat, exp, amr and expires_at, so they agree with each other.
    // At 1000 with a lifetime of 3600, both exp and expires_at are 4600.
    const std::int64_t now = clock_();
    const std::int64_t expiresAt = now + settings_.accessTokenSeconds;
    // The e-mail and metadata are a snapshot taken now; later changes to the account reach the
    // claims with the next token. The sub and session_id claims are what sessionClaims looks up
    // afterwards.
    const nlohmann::json claims = {{"iss", settings_.issuer},
                                   {"sub", userId},
                                   {"aud", "authenticated"},
                                   {"exp", expiresAt},
                                   {"iat", now},
                                   {"email", user["email"]},
                                   {"phone", ""},
                                   {"app_metadata", user["app_metadata"]},
                                   {"user_metadata", user["user_metadata"]},
                                   {"role", "authenticated"},
                                   {"aal", "aal1"},
                                   {"amr", {{{"method", method}, {"timestamp", now}}}},
                                   {"session_id", sessionId},
                                   {"is_anonymous", false}};
    const nlohmann::json session = {{"access_token", signer_.sign(claims)},
                                    {"token_type", "bearer"},
                                    {"expires_in", settings_.accessTokenSeconds},
                                    {"expires_at", expiresAt},
                                    {"refresh_token", refreshToken},
                                    {"user", user}};
    return {200, session.dump(), {}};
}

// The claims of a valid user token whose session has not been ended.
Result<nlohmann::json> AuthService::sessionClaims(std::string_view authorization) {
    auto claims = signer_.verify(bearerToken(authorization), clock_());
    if (!claims.ok()) return ApiError{403, "bad_jwt", "invalid JWT: " + claims.error().message, {}};
    // Indexing a missing session_id yields null, which is no string, so such a token is refused
    // here. That makes the later reads of session_id as a string valid, in this method and in
    // signOut.
    if (claims.value().value("role", "") != "authenticated" || !claims.value()["session_id"].is_string())
        return ApiError{403, "bad_jwt", "invalid JWT: not a user token", {}};
    try {
        auto lease = pool_.borrow();
        pqxx::read_transaction tx(*lease);
        // A signed token stays valid until it expires, so this lookup is what makes a sign-out
        // take effect at once. The session must also belong to the user in sub.
        if (tx.exec_params("select 1 from auth.sessions where id = $1 and user_id = $2",
                           claims.value()["session_id"].get<std::string>(), claims.value()["sub"].get<std::string>())
                .empty())
            return ApiError{403, "session_not_found", "Session from session_id claim in JWT does not exist", {}};
    } catch (const std::exception& error) {
        return databaseFailure(error);
    }
    return claims;
}

ApiResponse AuthService::user(std::string_view authorization) {
    auto claims = sessionClaims(authorization);
    if (!claims.ok()) return authErrorResponse(claims.error());
    try {
        auto lease = pool_.borrow();
        pqxx::read_transaction tx(*lease);
        const pqxx::result row = tx.exec_params(kUserJsonSql, claims.value()["sub"].get<std::string>());
        // The session was checked in an earlier transaction, so the user may have been deleted
        // since then.
        if (row.empty()) return authErrorResponse({403, "user_not_found", "User from sub claim in JWT does not exist", {}});
        return {200, row[0][0].as<std::string>(), {}};
    } catch (const std::exception& error) {
        return authErrorResponse(databaseFailure(error));
    }
}

ApiResponse AuthService::signOut(std::string_view authorization, const std::string& scope) {
    auto claims = sessionClaims(authorization);
    if (!claims.ok()) return authErrorResponse(claims.error());
    const std::string sessionId = claims.value()["session_id"].get<std::string>();
    const std::string userId = claims.value()["sub"].get<std::string>();
    try {
        auto lease = pool_.borrow();
        pqxx::work tx(*lease);
        // "local" ends the caller's session and "others" ends the rest of the user's sessions. Any
        // other scope, an empty one included, ends them all.
        if (scope == "local")
            tx.exec_params("delete from auth.sessions where id = $1", sessionId);
        else if (scope == "others")
            tx.exec_params("delete from auth.sessions where user_id = $1 and id <> $2", userId, sessionId);
        else
            tx.exec_params("delete from auth.sessions where user_id = $1", userId);
        tx.commit();
    } catch (const std::exception& error) {
        return authErrorResponse(databaseFailure(error));
    }
    return {204, {}, {}};
}

}  // namespace quorvane::backend
