// The edge functions the page calls at POST /functions/v1/<name>, by name, and how large a body
// each one takes: the uploads take their object limit (and a form's framing), the rest the
// server's usual limit.
#pragma once

#include <cstdint>
#include <string_view>

#include "account_functions.h"
#include "storage_functions.h"

namespace quorvane::backend {

class EdgeFunctions {
public:
    EdgeFunctions(StorageFunctions& storage, AccountFunctions& accounts) : storage_(storage), accounts_(accounts) {}

    ApiResponse invoke(std::string_view name, std::string_view method, const FunctionRequest& request,
                       const CallerIdentity& caller);

    // The largest body the function's request may carry, and the refusal of a larger one.
    static std::uint64_t bodyLimit(std::string_view name, std::uint64_t usual);
    static ApiResponse oversize(std::string_view name);

private:
    StorageFunctions& storage_;
    AccountFunctions& accounts_;
};

}  // namespace quorvane::backend
