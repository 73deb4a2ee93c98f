/*
 * Routes a call by function name to the storage or account handler and sets how large its body may
 * be. bodyLimit and oversize need just the name, so they can be asked without an instance or a
 * parsed request; invoke then runs the handler. The upload names appear in the table and in both
 * of these methods, and must stay the same in all three.
 */
#include "edge_functions.h"

#include "storage_address.h"

namespace quorvane::backend {
namespace {

// Room for a form's boundaries and field headers around the file itself.
constexpr std::uint64_t kFormFraming = 64 * 1024;

}  // namespace

ApiResponse EdgeFunctions::invoke(std::string_view name, std::string_view method, const FunctionRequest& request,
                                  const CallerIdentity& caller) {
    using Handler = ApiResponse (*)(EdgeFunctions&, const FunctionRequest&, const CallerIdentity&);
    // The table is built once and shared by all instances, so its lambdas capture nothing and are
    // given the instance as an argument. That is also what lets them convert to plain function
    // pointers.
    static const std::pair<std::string_view, Handler> kFunctions[] = {
        {"upload-project", [](EdgeFunctions& f, auto& r, auto& c) { return f.storage_.uploadProject(r, c); }},
        {"download-project", [](EdgeFunctions& f, auto& r, auto& c) { return f.storage_.downloadProject(r, c); }},
        {"delete-project-storage", [](EdgeFunctions& f, auto& r, auto& c) { return f.storage_.deleteProjectStorage(r, c); }},
        {"upload-project-asset", [](EdgeFunctions& f, auto& r, auto& c) { return f.storage_.uploadAsset(r, c); }},
        {"download-project-asset", [](EdgeFunctions& f, auto& r, auto& c) { return f.storage_.downloadAsset(r, c); }},
        {"invite-member", [](EdgeFunctions& f, auto& r, auto& c) { return f.accounts_.inviteMember(r, c); }},
        {"delete-account", [](EdgeFunctions& f, auto& r, auto& c) { return f.accounts_.deleteAccount(r, c); }},
        {"export-data", [](EdgeFunctions& f, auto& r, auto& c) { return f.accounts_.exportData(r, c); }},
    };
    for (const auto& [known, handler] : kFunctions) {
        if (known != name) continue;
        // The name is matched first, so GET on a known function answers 405, while an unknown name
        // answers 404 whatever the method.
        if (method != "POST") return functionErrorResponse({405, "METHOD_NOT_ALLOWED", "edge functions are called with POST", {}});
        return handler(*this, request, caller);
    }
    return functionErrorResponse({404, "NOT_FOUND", "Requested function was not found", {}});
}

std::uint64_t EdgeFunctions::bodyLimit(std::string_view name, std::uint64_t usual) {
    // The framing adds 65536 bytes, so a file of exactly the permitted size is not refused because
    // of the form around it.
    if (name == "upload-project") return kMaxArchiveBytes + kFormFraming;
    if (name == "upload-project-asset") return kMaxObjectBytes + kFormFraming;
    return usual;
}

ApiResponse EdgeFunctions::oversize(std::string_view name) {
    const bool upload = name == "upload-project" || name == "upload-project-asset";
    return functionErrorResponse({413, upload ? "FILE_TOO_LARGE" : "PAYLOAD_TOO_LARGE", "request body too large", {}});
}

}  // namespace quorvane::backend
