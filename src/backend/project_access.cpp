/*
 * Runs one access query under the caller's identity and turns its outcome into a role, a 403 or a
 * 503.
 */
#include "project_access.h"

#include <pqxx/pqxx>

namespace quorvane::backend {

Result<ProjectRole> ProjectAccess::roleOf(const std::string& projectId, const CallerIdentity& caller) {
    const ApiError refused{403, "no_access", "no access to this project", {}};
    if (caller.role != "authenticated") return refused;
    try {
        auto lease = pool_.borrow();
        pqxx::work tx(*lease);
        // Has to precede the query in the same transaction, so that the query runs as this caller.
        caller.applyTo(tx);
        const pqxx::result rows =
            tx.exec_params("select access_level from public.get_user_project_access($1::uuid)", projectId);
        tx.commit();
        if (rows.empty() || rows[0][0].is_null()) return refused;
        if (auto role = roleFromLevel(rows[0][0].as<std::string>())) return *role;
        return refused;
    } catch (const pqxx::broken_connection&) {
        // Kept apart from a refusal because RealtimeService::reviewProject retries a 503 but takes
        // a channel away on a 403.
        return ApiError{503, "unavailable", "database connection lost", {}};
    } catch (const std::exception&) {
        // A project id that is not a uuid also ends here, since the cast in the query fails.
        return refused;
    }
}

}  // namespace quorvane::backend
