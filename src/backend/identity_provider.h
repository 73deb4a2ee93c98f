// The local stand-in for the "google" identity provider: its page at /auth/v1/authorize, where the
// user picks or types an account, and the posted choice, which sends the browser back to the
// sign-in's return address with a one-time code for the client's proof-key exchange. Only that
// code flow exists: no token ever travels in an address.
#pragma once

#include <pqxx/pqxx>

#include <cstdint>
#include <string>
#include <string_view>

#include "api_response.h"
#include "connection_pool.h"
#include "form_fields.h"
#include "provider_page.h"
#include "redirect_targets.h"

namespace quorvane::backend {

struct IdentityProviderSettings {
    RedirectTargets returnAddresses;
    std::int64_t pageSeconds = 600;  // how long the page's form token stays good
};

class IdentityProvider {
public:
    IdentityProvider(ConnectionPool& pool, IdentityProviderSettings settings);

    ApiResponse authorize(const FormFields& query);
    ApiResponse choose(std::string_view contentType, std::string_view formBody);

private:
    // The page for a flow, with a fresh form token stored for it in the caller's transaction.
    ApiResponse page(pqxx::work& tx, const std::string& flowId, ProviderPage content, const std::string& redirectTo,
                     int status);

    ConnectionPool& pool_;
    IdentityProviderSettings settings_;
};

}  // namespace quorvane::backend
