/*
 * Reads a function's arguments and caller, and runs its database work, turning failures into
 * refusals the function can return as they are.
 */
#include "function_request.h"

namespace quorvane::backend {

Result<nlohmann::json> jsonArguments(std::string_view body) {
    if (body.empty()) return nlohmann::json::object();
    // With exceptions switched off, malformed text comes back as a discarded value, which the next
    // line refuses along with arrays and bare values.
    nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return ApiError{400, "INVALID_BODY", "the request body must be a JSON object", {}};
    return parsed;
}

std::string textArgument(const nlohmann::json& arguments, const char* name) {
    const auto found = arguments.find(name);
    return found != arguments.end() && found->is_string() ? found->get<std::string>() : std::string();
}

Result<std::string> signedInUser(const CallerIdentity& caller) {
    if (caller.role != "authenticated") return ApiError{401, "UNAUTHORIZED", "Please sign in to continue", {}};
    return caller.claims.value("sub", std::string());
}

Result<nlohmann::json> asServer(ConnectionPool& pool, const std::function<Result<nlohmann::json>(pqxx::work&)>& work) {
    try {
        auto lease = pool.borrow();
        pqxx::work tx(*lease);
        auto result = work(tx);
        // On a refusal the transaction is destroyed uncommitted, which undoes whatever the work
        // had written. The commit sits inside the try, so its failure is reported too.
        if (result.ok()) tx.commit();
        return result;
    } catch (const pqxx::sql_error& error) {
        // Bad text in a request (class 22, 23) is the caller's; anything else is ours.
        const std::string state = error.sqlstate();
        // rfind at position 0 is a prefix test: 22P02 (malformed text) and 23505 (duplicate key)
        // both answer 400, while 42501 (no permission) falls through to 500.
        if (state.rfind("22", 0) == 0 || state.rfind("23", 0) == 0)
            return ApiError{400, "INVALID_INPUT", "the request holds a value the database refuses", {}};
        return ApiError{500, "DATABASE_FAILURE", "the database could not complete the request", {}};
    } catch (const pqxx::broken_connection&) {
        return ApiError{503, "UNAVAILABLE", "database connection lost", {}};
    } catch (const std::exception&) {
        return ApiError{500, "DATABASE_FAILURE", "the database could not complete the request", {}};
    }
}

}  // namespace quorvane::backend
