// Asks the database which role the caller has in a project: the same procedure the page calls,
// run as the caller, so the realtime channels follow the row rules rather than a copy of them.
#pragma once

#include <string>

#include "api_error.h"
#include "caller_identity.h"
#include "channel_rules.h"
#include "connection_pool.h"

namespace quorvane::backend {

class ProjectAccess {
public:
    explicit ProjectAccess(ConnectionPool& pool) : pool_(pool) {}

    // The caller's role, or a refusal when it has none (or the database cannot say).
    Result<ProjectRole> roleOf(const std::string& projectId, const CallerIdentity& caller);

private:
    ConnectionPool& pool_;
};

}  // namespace quorvane::backend
