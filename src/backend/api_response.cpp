/*
 * Writes an ApiError as JSON in three shapes and uses its status as the HTTP status of each. In
 * the auth shape "code" is the numeric status; in the other two it is the machine code.
 */
#include "api_response.h"

#include <nlohmann/json.hpp>

namespace quorvane::backend {

ApiResponse authErrorResponse(const ApiError& error) {
    nlohmann::json body = {{"code", error.status}, {"error_code", error.code}, {"msg", error.message}};
    // This one code carries an extra object listing the reasons.
    if (error.code == "weak_password")
        body["weak_password"] = {{"reasons", {"length"}}, {"message", error.message}};
    return {error.status, body.dump(), {}};
}

ApiResponse restErrorResponse(const ApiError& error) {
    // Empty details are sent as null, so the key is present either way.
    const nlohmann::json body = {{"code", error.code},
                                 {"message", error.message},
                                 {"details", error.details.empty() ? nlohmann::json() : nlohmann::json(error.details)},
                                 {"hint", nullptr}};
    return {error.status, body.dump(), {}};
}

ApiResponse functionErrorResponse(const ApiError& error) {
    nlohmann::json body = {{"error", error.message}, {"code", error.code}};
    if (!error.details.empty()) body["details"] = error.details;
    return {error.status, body.dump(), {}};
}

}  // namespace quorvane::backend
