// The edge functions over the object store: project archives (upload-project, download-project),
// a project's own objects (upload-project-asset, download-project-asset) and removing a
// project's storage (delete-project-storage). Each checks the caller and its role in the project
// before any byte is stored, read or removed.
#pragma once

#include "api_response.h"
#include "caller_identity.h"
#include "connection_pool.h"
#include "function_request.h"
#include "object_store.h"
#include "project_access.h"

namespace quorvane::backend {

class StorageFunctions {
public:
    StorageFunctions(ConnectionPool& pool, ProjectAccess& access, const ObjectStore& store)
        : pool_(pool), access_(access), store_(store) {}

    ApiResponse uploadProject(const FunctionRequest& request, const CallerIdentity& caller);
    ApiResponse downloadProject(const FunctionRequest& request, const CallerIdentity& caller);
    ApiResponse deleteProjectStorage(const FunctionRequest& request, const CallerIdentity& caller);
    ApiResponse uploadAsset(const FunctionRequest& request, const CallerIdentity& caller);
    ApiResponse downloadAsset(const FunctionRequest& request, const CallerIdentity& caller);

private:
    // Owners and editors change a project's objects; any access reads them.
    Result<ProjectRole> requireRole(const std::string& projectId, const CallerIdentity& caller, ProjectRole least);

    ConnectionPool& pool_;
    ProjectAccess& access_;
    const ObjectStore& store_;
};

}  // namespace quorvane::backend
