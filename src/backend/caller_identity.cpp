#include "caller_identity.h"

#include "sql_builder.h"

namespace quorvane::backend {

void CallerIdentity::applyTo(pqxx::work& tx) const {
    // The role comes from our own token check, never from request text; quoted all the same.
    const std::string safeRole = role == "authenticated" ? "authenticated" : "anon";
    tx.exec("set local role " + quoteIdentifier(safeRole));
    tx.exec_params("select set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true), "
                   "set_config('request.jwt.claim.role', $3, true)",
                   claims.dump(), claims.value("sub", std::string()), safeRole);
}

}  // namespace quorvane::backend
