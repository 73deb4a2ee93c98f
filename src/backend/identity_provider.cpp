/*
 * Serves the provider's page and takes the form it posts, with one auth.flow_state row carrying
 * each sign-in from start to end. authorize checks the query, inserts the row and renders the
 * page. choose finds the row again by the hash of the posted form token, settles on an account and
 * either redirects with a one-time code or renders the page again. Each rendering replaces the
 * row's form token, so a sign-in's earlier pages stop working. A request does its database work in
 * one transaction, and returning before commit undoes it.
 */
#include "identity_provider.h"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include <cctype>

#include "ascii_text.h"
#include "one_time_token.h"
#include "pkce_challenge.h"

namespace quorvane::backend {
namespace {

constexpr std::string_view kProvider = "google";
constexpr std::size_t kMaxNameLength = 100;
constexpr std::string_view kPageEnded =
    "This sign-in page has expired or was already used. Start the sign-in again from Quorvane.";

// The jsonb ? operator asks whether the providers array holds 'google'. The coalesce calls turn a
// missing name or picture into an empty string, because page converts the columns to std::string
// and pqxx throws on a null.
const char* const kProviderAccountsSql = R"SQL(
select id::text, email, coalesce(raw_user_meta_data ->> 'full_name', ''), coalesce(raw_user_meta_data ->> 'avatar_url', '')
from auth.users where raw_app_meta_data -> 'providers' ? 'google'
order by last_sign_in_at desc nulls last, created_at desc limit 20
)SQL";

// styleNonce must be the one the body was rendered with, or the browser ignores the page's styles.
// returnSource widens form-action because a browser may apply that rule to the redirect that
// answers a form post too; when it is empty, only 'self' remains.
ApiResponse htmlResponse(int status, std::string body, const std::string& styleNonce, const std::string& returnSource) {
    std::string policy = "default-src 'none'; style-src 'nonce-" + styleNonce +
                         "'; img-src data:; form-action 'self'";
    if (!returnSource.empty()) policy += " " + returnSource;
    policy += "; frame-ancestors 'none'; base-uri 'none'";
    return {status,
            std::move(body),
            {{"Content-Type", "text/html; charset=utf-8"},
             {"Content-Security-Policy", policy},
             {"Referrer-Policy", "no-referrer"},
             {"X-Content-Type-Options", "nosniff"}}};
}

// Fills in nothing but the message, so the page carries no form token, and choose refuses a post
// without one.
ApiResponse endedPage(int status, std::string_view message) {
    const std::string nonce = newOneTimeToken();
    return htmlResponse(status, renderProviderPage({{}, {}, std::string(message), {}, {}}, nonce), nonce, {});
}

// Status 303 makes the browser fetch the location with GET, even when it answers the form's POST.
ApiResponse redirectResponse(const std::string& location) {
    return {303, {}, {{"Location", location}, {"Referrer-Policy", "no-referrer"}}};
}

// Text that is all white space becomes empty. The casts are needed because std::isspace is
// undefined for negative values, which UTF-8 bytes become where char is signed.
std::string trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return std::string(text);
}

// The limit is on bytes, so a letter that takes two bytes in UTF-8 counts twice. Control bytes are
// refused, while bytes from 0x80 up pass, which lets accented and non-Latin names through.
bool plainName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength) return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

std::string returnSource(const std::string& redirectTo) {
    const auto target = parseTargetUrl(redirectTo);
    return target ? policySource(*target) : std::string();
}

}  // namespace

IdentityProvider::IdentityProvider(ConnectionPool& pool, IdentityProviderSettings settings)
    : pool_(pool), settings_(std::move(settings)) {}

ApiResponse IdentityProvider::authorize(const FormFields& query) {
    if (query.value("provider") != kProvider)
        return authErrorResponse({400, "validation_failed", "Unsupported provider: provider is not enabled", {}});
    const std::string redirectTo = query.value("redirect_to");
    // Until redirect_to is admitted nothing may be sent there, so refusals are answered directly
    // and not by a redirect.
    if (!settings_.returnAddresses.admit(redirectTo))
        return authErrorResponse(
            {400, "validation_failed", "Unacceptable redirect_to: not one of the allowed redirect URLs", {}});
    const std::string challenge = query.value("code_challenge");
    if (challenge.empty())
        return authErrorResponse({400, "validation_failed", "PKCE flow required: code_challenge is missing", {}});
    if (asciiLower(query.value("code_challenge_method")) != "s256")
        return authErrorResponse({400, "validation_failed", "code_challenge_method must be s256", {}});
    if (!wellFormedCodeChallenge(challenge))
        return authErrorResponse({400, "validation_failed", "code_challenge is not a SHA-256 challenge", {}});

    auto lease = pool_.borrow();
    pqxx::work tx(*lease);
    // Sign-ins that were never finished are cleared here, whenever a new one starts.
    tx.exec("delete from auth.flow_state where created_at < now() - interval '1 hour'");
    const std::string flowId =
        tx.exec_params1("insert into auth.flow_state (provider, code_challenge, redirect_to) values ($1, $2, $3) "
                        "returning id",
                        std::string(kProvider), challenge, redirectTo)[0]
            .as<std::string>();
    ApiResponse response = page(tx, flowId, {}, redirectTo, 200);
    tx.commit();
    return response;
}

ApiResponse IdentityProvider::page(pqxx::work& tx, const std::string& flowId, ProviderPage content,
                                   const std::string& redirectTo, int status) {
    content.formToken = newOneTimeToken();
    // Only the hash is stored; the token itself goes out in the page. Overwriting the old hash is
    // what retires the page shown before.
    tx.exec_params("update auth.flow_state set form_token_hash = $1 where id = $2", oneTimeTokenHash(content.formToken),
                   flowId);
    for (const auto& row : tx.exec(kProviderAccountsSql))
        content.accounts.push_back(
            {row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<std::string>(), row[3].as<std::string>()});
    const std::string nonce = newOneTimeToken();
    return htmlResponse(status, renderProviderPage(content, nonce), nonce, returnSource(redirectTo));
}

ApiResponse IdentityProvider::choose(std::string_view contentType, std::string_view formBody) {
    // Compares only the start of the type, so a suffix such as "; charset=UTF-8" is accepted.
    if (asciiLower(contentType).rfind("application/x-www-form-urlencoded", 0) != 0) return endedPage(415, kPageEnded);
    const FormFields form(formBody);
    const std::string formToken = form.value("form_token");
    if (formToken.empty()) return endedPage(400, kPageEnded);

    auto lease = pool_.borrow();
    pqxx::work tx(*lease);
    // "for update" locks the row, so of two posts with one token the second waits, then finds the
    // hash changed or the row gone and gets the ended page. Age is counted from created_at, which
    // a retry leaves alone: with pageSeconds at 600, a page shown again after 590 seconds has 10
    // left.
    const pqxx::result flow = tx.exec_params(
        "select id, redirect_to from auth.flow_state where form_token_hash = $1 "
        "and created_at > now() - make_interval(secs => $2) for update",
        oneTimeTokenHash(formToken), settings_.pageSeconds);
    if (flow.empty()) return endedPage(400, kPageEnded);
    const std::string flowId = flow[0][0].as<std::string>();
    const std::string redirectTo = flow[0][1].as<std::string>();

    if (!form.value("cancel").empty()) {
        tx.exec_params("delete from auth.flow_state where id = $1", flowId);
        tx.commit();
        return redirectResponse(withQueryParameters(
            redirectTo, {{"error", "access_denied"}, {"error_code", "user_cancelled"},
                         {"error_description", "The sign-in was cancelled at the provider"}}));
    }

    // From here each branch sets either userId or retry.message, and an empty userId is what later
    // marks a refusal.
    std::string userId;
    ProviderPage retry;
    const std::string account = form.value("account");
    if (!account.empty()) {
        // The id is compared as text, so a malformed value matches no row instead of raising a
        // cast error that would abort the transaction. The provider test is repeated because the
        // posted id need not come from the list.
        const pqxx::result row = tx.exec_params(
            "select id from auth.users where id::text = $1 and raw_app_meta_data -> 'providers' ? 'google'", account);
        if (row.empty()) retry.message = "That account is not available. Choose another one.";
        else userId = row[0][0].as<std::string>();
    } else {
        retry.email = trimmed(form.value("email"));
        retry.fullName = trimmed(form.value("full_name"));
        // Lookup and insert use the lowercase form, while retry.email keeps the user's own
        // spelling to refill the form.
        const std::string email = asciiLower(retry.email);
        if (!plausibleEmail(email)) {
            retry.message = "Enter a valid e-mail address.";
        } else if (!plainName(retry.fullName)) {
            retry.message = "Enter your name (at most 100 characters).";
        } else {
            const pqxx::result existing = tx.exec_params(
                "select id, raw_app_meta_data -> 'providers' ? 'google' from auth.users where lower(email) = $1", email);
            if (!existing.empty() && !existing[0][1].as<bool>()) {
                // The stand-in asks for no password, so it never opens an account that has one.
                retry.message = "This e-mail address belongs to an account that signs in with a password.";
            } else if (!existing.empty()) {
                userId = existing[0][0].as<std::string>();
            } else {
                const std::string avatar = providerAvatarUrl(email, retry.fullName);
                const nlohmann::json metadata = {{"full_name", retry.fullName}, {"name", retry.fullName},
                                                 {"avatar_url", avatar},        {"email", email},
                                                 {"email_verified", true}};
                const pqxx::result created = tx.exec_params(
                    "insert into auth.users (email, raw_user_meta_data, raw_app_meta_data, email_confirmed_at) "
                    "values ($1, $2::jsonb, '{\"provider\": \"google\", \"providers\": [\"google\"]}', now()) "
                    "on conflict do nothing returning id",
                    email, metadata.dump());
                // "on conflict do nothing" returns no row when another request has just taken the
                // address. The transaction stays usable, so the page can still be rendered with a
                // message.
                if (created.empty()) retry.message = "That account could not be created. Try again.";
                else userId = created[0][0].as<std::string>();
            }
        }
    }
    if (userId.empty()) {
        ApiResponse response = page(tx, flowId, std::move(retry), redirectTo, 422);
        tx.commit();
        return response;
    }

    const std::string code = newOneTimeToken();
    // Clearing form_token_hash makes the form single use, and the code is stored only as a hash,
    // tied to the chosen user.
    tx.exec_params("update auth.flow_state set form_token_hash = null, auth_code_hash = $1, user_id = $2, "
                   "code_issued_at = now() where id = $3",
                   oneTimeTokenHash(code), userId, flowId);
    // The commit comes before the redirect is built, so the code is already stored when the
    // browser receives it.
    tx.commit();
    return redirectResponse(withQueryParameters(redirectTo, {{"code", code}}));
}

}  // namespace quorvane::backend
