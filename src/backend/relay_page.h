// The sign-in relay page, served by the backend itself so that a desktop sign-in can come back
// without the product web site (a local setup). Read once at start; every answer carries a fresh
// style nonce, and its policy admits the page's one inline script by its digest and nothing more.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "api_error.h"
#include "api_response.h"

namespace quorvane::backend {

inline constexpr std::string_view kRelayPagePath = "/support/host-oauth-callback.html";
inline constexpr std::string_view kRelayPageFile = "host-oauth-callback.html";

class RelayPage {
public:
    // Refused when the file cannot be read or does not hold exactly one inline script.
    static Result<RelayPage> load(const std::string& file);
    static Result<RelayPage> fromHtml(std::string html);

    ApiResponse response() const;
    const std::string& scriptSource() const { return scriptSource_; }  // "'sha256-...'"

private:
    RelayPage(std::string html, std::string scriptSource) : html_(std::move(html)), scriptSource_(std::move(scriptSource)) {}

    std::string html_;
    std::string scriptSource_;
};

}  // namespace quorvane::backend
