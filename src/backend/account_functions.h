// The edge functions about people: inviting a member to a project (invite-member), scheduling
// the caller's account deletion (delete-account) and exporting what the server holds about the
// caller (export-data).
#pragma once

#include "api_response.h"
#include "caller_identity.h"
#include "connection_pool.h"
#include "function_request.h"
#include "project_access.h"

namespace quorvane::backend {

class AccountFunctions {
public:
    AccountFunctions(ConnectionPool& pool, ProjectAccess& access) : pool_(pool), access_(access) {}

    ApiResponse inviteMember(const FunctionRequest& request, const CallerIdentity& caller);
    ApiResponse deleteAccount(const FunctionRequest& request, const CallerIdentity& caller);
    ApiResponse exportData(const FunctionRequest& request, const CallerIdentity& caller);

private:
    ConnectionPool& pool_;
    ProjectAccess& access_;
};

}  // namespace quorvane::backend
