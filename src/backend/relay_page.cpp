/*
 * Prepares an HTML page once and then builds a response from it for each request. Loading finds
 * the single script and turns its text into a digest for the policy, and response() puts a new
 * nonce into a copy of the page and into the policy beside it. The stored page is never changed.
 */
#include "relay_page.h"

#include <sodium.h>

#include <array>
#include <fstream>
#include <sstream>

#include "one_time_token.h"

namespace quorvane::backend {
namespace {

constexpr std::string_view kStyleNoncePlaceholder = "__HOST_STYLE_NONCE__";

ApiError unusable(std::string_view why) {
    return {500, "relay_page", "the sign-in relay page " + std::string(why), {}};
}

std::string sha256Base64(std::string_view text) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // The macro counts the closing zero byte: 32 digest bytes make 44 characters, so the array
    // holds 45 and can be returned as a C string.
    std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> encoded{};
    sodium_bin2base64(encoded.data(), encoded.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
    return encoded.data();
}

}  // namespace

Result<RelayPage> RelayPage::load(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return unusable("cannot be read: " + file);
    std::stringstream html;
    html << in.rdbuf();
    return fromHtml(html.str());
}

Result<RelayPage> RelayPage::fromHtml(std::string html) {
    // A failed search passes npos on to the next step, so the one test below covers a missing tag,
    // a missing ">" and a missing end tag.
    const std::size_t open = html.find("<script");
    const std::size_t start = open == std::string::npos ? open : html.find('>', open);
    const std::size_t end = start == std::string::npos ? start : html.find("</script>", start);
    if (end == std::string::npos) return unusable("holds no inline script");
    // The digest stands for this one script only; a second would be refused by the browser anyway.
    if (html.find("<script", end) != std::string::npos) return unusable("holds more than one script");
    // Hashes exactly what lies between the tags, white space included: with ">" at 10 and the end
    // tag at 25, that is 14 characters from 11. It must run before html is moved.
    std::string source = "'sha256-" + sha256Base64(std::string_view(html).substr(start + 1, end - start - 1)) + "'";
    return RelayPage(std::move(html), std::move(source));
}

ApiResponse RelayPage::response() const {
    const std::string nonce = newOneTimeToken();
    std::string body = html_;
    // The search resumes after the inserted nonce. The placeholder must stay out of the script,
    // whose digest was taken before any replacement.
    for (auto at = body.find(kStyleNoncePlaceholder); at != std::string::npos;
         at = body.find(kStyleNoncePlaceholder, at + nonce.size()))
        body.replace(at, kStyleNoncePlaceholder.size(), nonce);
    const std::string policy = "default-src 'none'; script-src " + scriptSource_ + "; style-src 'nonce-" + nonce +
                               "'; img-src data:; base-uri 'none'; frame-ancestors 'none'; form-action 'none'";
    return {200,
            std::move(body),
            {{"Content-Type", "text/html; charset=utf-8"},
             {"Content-Security-Policy", policy},
             {"Referrer-Policy", "no-referrer"},
             {"X-Content-Type-Options", "nosniff"}}};
}

}  // namespace quorvane::backend
