/*
 * Builds the whole sign-in page as one string, with its style sheet inlined under a nonce. An
 * empty formToken yields a closing message and an early return; otherwise up to three forms
 * follow, which carry the same token, post to the same address and differ in the fields they send.
 * Text from the caller goes through htmlEscaped on its way into the markup. The avatar helper
 * stands apart from the page but returns the kind of image URL that the account list agrees to
 * show.
 */
#include "provider_page.h"

#include <cctype>

#include "ascii_text.h"

namespace quorvane::backend {
namespace {

// Goes into the page unescaped, so it must stay constant text and must not contain a closing style
// tag.
constexpr std::string_view kStyle = R"CSS(
:root { color-scheme: light dark; }
body { margin: 0; min-height: 100vh; display: grid; place-items: center; background: #f0f4f9;
  font-family: Roboto, Arial, sans-serif; color: #1f1f1f; }
main { width: min(92vw, 448px); background: #fff; border-radius: 28px; padding: 36px 40px; box-sizing: border-box; }
h1 { font-size: 1.6rem; font-weight: 400; margin: 0 0 6px; }
.lead { margin: 0 0 24px; color: #444746; }
.provider { font-weight: 500; color: #1a73e8; margin: 0 0 18px; }
.error { background: #fce8e6; color: #b3261e; border-radius: 8px; padding: 10px 12px; margin: 0 0 16px; }
.accounts { display: grid; gap: 4px; margin: 0 0 24px; }
.account { display: flex; align-items: center; gap: 12px; width: 100%; padding: 10px 8px; border: 0;
  border-bottom: 1px solid #e3e3e3; background: none; text-align: left; cursor: pointer; font: inherit; color: inherit; }
.account:hover { background: #f2f6fc; }
.account img { width: 32px; height: 32px; border-radius: 50%; }
.account span { display: grid; }
.account small { color: #444746; }
fieldset { border: 0; padding: 0; margin: 0 0 18px; display: grid; gap: 10px; }
legend { font-weight: 500; margin-bottom: 8px; }
input { font: inherit; padding: 12px; border: 1px solid #747775; border-radius: 4px; }
.actions { display: flex; justify-content: flex-end; }
.cancel { margin-top: 12px; }
.primary, .secondary { font: inherit; border-radius: 20px; padding: 9px 22px; cursor: pointer; }
.primary { background: #0b57d0; color: #fff; border: 0; }
.secondary { background: none; color: #0b57d0; border: 0; }
.note { margin: 22px 0 0; font-size: 0.8rem; color: #5e5e5e; }
)CSS";

// The three forms share this address, so a request is told apart by its fields: account, email
// with full_name, or cancel.
constexpr std::string_view kChooseAction = "/auth/v1/authorize/choose";

// The index comes from a hash modulo the array's size, so adding, removing or reordering colours
// changes the picture computed for an address.
constexpr std::string_view kAvatarColours[] = {"#1a73e8", "#d93025", "#188038", "#e37400",
                                               "#9334e6", "#007b83", "#c5221f", "#5f6368"};

}  // namespace

// Covers element text and quoted attribute values, single or double, but not unquoted attributes
// or script. The single pass matters: "a<b" becomes "a&lt;b", and the ampersand just written is
// not escaped again.
std::string htmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Depends on its arguments alone, so the same address and name give the same picture each time.
std::string providerAvatarUrl(std::string_view email, std::string_view fullName) {
    char initial = '?';
    // Takes the first letter or digit, so a name like "- lee" gives L. The address is used only
    // when the name is empty; a name without any letter or digit keeps the question mark.
    for (const char c : fullName.empty() ? email : fullName) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            initial = char(std::toupper(static_cast<unsigned char>(c)));
            break;
        }
    }
    // Only the address counts, so a changed name keeps its colour. Unsigned arithmetic wraps on
    // long addresses, which is well defined. For "ab" the sum is 97 * 31 + 98 = 3105, and 3105 % 8
    // = 1 picks the second colour.
    unsigned sum = 0;
    for (const char c : email) sum = sum * 31 + static_cast<unsigned char>(c);
    const std::string_view colour = kAvatarColours[sum % std::size(kAvatarColours)];
    // The inserted values are a colour from the table and one alphanumeric character or a question
    // mark, so the SVG needs no escaping of its own.
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='96' height='96' viewBox='0 0 96 96'>"
        "<circle cx='48' cy='48' r='48' fill='" + std::string(colour) + "'/>"
        "<text x='48' y='63' font-family='Arial,sans-serif' font-size='44' fill='#fff' text-anchor='middle'>" +
        std::string(1, initial) + "</text></svg>";
    // The colour starts with a number sign, which left raw in a URL would begin the fragment and
    // cut the picture short.
    return "data:image/svg+xml," + percentEncoded(svg, "=:/.,-");
}

std::string renderProviderPage(const ProviderPage& page, std::string_view styleNonce) {
    std::string html;
    html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<meta name=\"referrer\" content=\"no-referrer\">\n<title>Sign in - Google</title>\n<style nonce=\"";
    // Under a content security policy that names a nonce, the browser applies this style block
    // only if the two values match.
    html += htmlEscaped(styleNonce);
    html += "\">";
    html += kStyle;
    html += "</style>\n</head>\n<body>\n<main>\n<p class=\"provider\">Google</p>\n";
    // Without a token no form could be accepted, so the page ends here with the message alone.
    if (page.formToken.empty()) {
        html += "<h1>Sign-in ended</h1>\n<p class=\"error\" role=\"alert\">" + htmlEscaped(page.message) + "</p>\n";
        return html + "</main>\n</body>\n</html>\n";
    }
    html += "<h1>Choose an account</h1>\n<p class=\"lead\">to continue to Quorvane</p>\n";
    if (!page.message.empty()) html += "<p class=\"error\" role=\"alert\">" + htmlEscaped(page.message) + "</p>\n";
    // Three forms, so Enter in the address field continues with the typed account and never
    // picks a listed one or cancels.
    const std::string tokenField = "<input type=\"hidden\" name=\"form_token\" value=\"" + htmlEscaped(page.formToken) + "\">\n";
    // With no known accounts the list is left out altogether and the page starts with the typed
    // account.
    if (!page.accounts.empty()) {
        html += "<form class=\"accounts\" method=\"post\" action=\"" + std::string(kChooseAction) + "\">\n" + tokenField;
        for (const ProviderAccount& account : page.accounts) {
            // A browser submits the name and value of the clicked button only, so one form serves
            // the whole list and the account's id arrives as "account".
            html += "<button class=\"account\" type=\"submit\" name=\"account\" value=\"" + htmlEscaped(account.id) + "\">";
            // Searching backwards from position 0 makes this a starts-with test. An avatar at an
            // outside address gets no img element, which keeps the page from loading anything
            // remote.
            if (account.avatarUrl.rfind("data:image/", 0) == 0)
                html += "<img alt=\"\" src=\"" + htmlEscaped(account.avatarUrl) + "\">";
            // An account without a name shows its address on both lines.
            html += "<span>" + htmlEscaped(account.fullName.empty() ? account.email : account.fullName) + "<small>" +
                    htmlEscaped(account.email) + "</small></span></button>\n";
        }
        html += "</form>\n";
    }
    html += "<form class=\"another\" method=\"post\" action=\"" + std::string(kChooseAction) + "\">\n" + tokenField +
            "<fieldset>\n<legend>Use another account</legend>\n"
            "<input name=\"email\" type=\"email\" autocomplete=\"email\" placeholder=\"Email\" maxlength=\"255\" value=\"" +
            htmlEscaped(page.email) +
            "\">\n<input name=\"full_name\" autocomplete=\"name\" placeholder=\"Full name\" maxlength=\"100\" value=\"" +
            htmlEscaped(page.fullName) +
            "\">\n</fieldset>\n<div class=\"actions\"><button class=\"primary\" type=\"submit\">Continue</button></div>\n</form>\n";
    // Being outside the form with the address field, this button still works while a half-typed
    // address would fail the browser's email validation.
    html += "<form class=\"cancel\" method=\"post\" action=\"" + std::string(kChooseAction) + "\">\n" + tokenField +
            "<button class=\"secondary\" type=\"submit\" name=\"cancel\" value=\"1\">Cancel</button>\n</form>\n"
            "<p class=\"note\">Local test provider of the Quorvane backend: no password is asked.</p>\n";
    return html + "</main>\n</body>\n</html>\n";
}

}  // namespace quorvane::backend
