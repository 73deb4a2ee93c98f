// The table and procedure endpoints. Each request runs in one transaction as the caller, so the
// database's row rules and grants decide what it may read or change.
#pragma once

#include <string>
#include <string_view>

#include "api_response.h"
#include "caller_identity.h"
#include "connection_pool.h"
#include "schema_catalog.h"

namespace quorvane::backend {

struct TableRequest {
    std::string method;  // GET, HEAD, POST, PATCH, DELETE
    std::string table;
    std::string_view queryString;
    std::string_view prefer;
    std::string_view accept;
    std::string_view body;
};

class RestService {
public:
    RestService(ConnectionPool& pool, const SchemaCatalog& catalog) : pool_(pool), catalog_(catalog) {}

    ApiResponse table(const TableRequest& request, const CallerIdentity& caller);
    ApiResponse call(const std::string& procedure, std::string_view body, const CallerIdentity& caller);

private:
    ConnectionPool& pool_;
    const SchemaCatalog& catalog_;
};

}  // namespace quorvane::backend
