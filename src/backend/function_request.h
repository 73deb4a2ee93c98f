// What an edge function is handed: the request's body and its declared type, and the helpers the
// functions share to read it, to name the caller and to work in the database as the server.
#pragma once

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include <functional>
#include <string>
#include <string_view>

#include "api_error.h"
#include "caller_identity.h"
#include "connection_pool.h"

namespace quorvane::backend {

struct FunctionRequest {
    std::string_view contentType;
    std::string_view body;
};

// The JSON object a function takes; an empty body reads as {}.
Result<nlohmann::json> jsonArguments(std::string_view body);
// A text member of the arguments, or empty when it is missing or not text.
std::string textArgument(const nlohmann::json& arguments, const char* name);
// The signed-in caller's user id; signed-out callers are refused with 401.
Result<std::string> signedInUser(const CallerIdentity& caller);
// Runs work in one transaction as the server itself, for the tables no client reaches. The work
// answers a refusal to roll back; database failures become refusals too.
Result<nlohmann::json> asServer(ConnectionPool& pool, const std::function<Result<nlohmann::json>(pqxx::work&)>& work);

}  // namespace quorvane::backend
