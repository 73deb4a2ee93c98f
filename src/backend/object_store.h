// The stored objects' bytes: one file per storage path under the server's storage folder. Paths
// come from storage_address; anything else that tries to leave the folder is refused.
#pragma once

#include <string>
#include <string_view>

#include "api_error.h"

namespace quorvane::backend {

class ObjectStore {
public:
    explicit ObjectStore(std::string root) : root_(std::move(root)) {}

    // Replaces whatever the path held; readers see the old bytes or the new ones, never a part.
    Result<bool> write(std::string_view path, std::string_view bytes) const;
    // The bytes, or a 404 refusal when nothing is stored there.
    Result<std::string> read(std::string_view path) const;
    // Removing what is not there is no failure.
    Result<bool> remove(std::string_view path) const;

private:
    Result<std::string> fileOf(std::string_view path) const;

    std::string root_;
};

}  // namespace quorvane::backend
