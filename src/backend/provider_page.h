// The local identity provider's page: the accounts it knows, a form for another one, and a way
// back without signing in. Everything shown is escaped; the page loads nothing and runs no script.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::backend {

struct ProviderAccount {
    std::string id;
    std::string email;
    std::string fullName;
    std::string avatarUrl;
};

struct ProviderPage {
    std::string formToken;  // empty: the flow is over, the page only explains
    std::vector<ProviderAccount> accounts;
    std::string message;    // an error to show above the choices
    std::string email;      // what the user typed, given back after an error
    std::string fullName;
};

std::string htmlEscaped(std::string_view text);
std::string renderProviderPage(const ProviderPage& page, std::string_view styleNonce);

// The picture a provider would give a new account: the name's first letter on a colour of the
// address, as a data URL, so no outside request is needed to show it.
std::string providerAvatarUrl(std::string_view email, std::string_view fullName);

}  // namespace quorvane::backend
