// What an endpoint answers: status, body text (JSON unless a Content-Type header says otherwise;
// empty for none) and extra headers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "api_error.h"

namespace quorvane::backend {

struct ApiResponse {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The auth service's error shape and the table service's: the client library reads each its own way.
ApiResponse authErrorResponse(const ApiError& error);
ApiResponse restErrorResponse(const ApiError& error);
// An edge function's refusal: {error, code} as the page's function caller reads it.
ApiResponse functionErrorResponse(const ApiError& error);

}  // namespace quorvane::backend
