// Who is calling, as the row rules see it: a database role and the token's claims, set for one
// transaction only so nothing carries over to the next borrower of the connection.
#pragma once

#include <nlohmann/json.hpp>
#include <pqxx/transaction>

#include <string>

namespace quorvane::backend {

struct CallerIdentity {
    std::string role = "anon";  // "anon" or "authenticated"
    nlohmann::json claims = nlohmann::json::object();

    void applyTo(pqxx::work& tx) const;
};

}  // namespace quorvane::backend
