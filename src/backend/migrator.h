// Applies the SQL migration files in name order, each once: a file's name is recorded in the same
// transaction that runs it, and a lock keeps two servers starting together from both applying it.
#pragma once

#include <pqxx/connection>

#include <string>
#include <vector>

#include "api_error.h"

namespace quorvane::backend {

class Migrator {
public:
    // Folders in the order they apply; within each, files by name.
    explicit Migrator(std::vector<std::string> folders) : folders_(std::move(folders)) {}

    // The names applied by this call.
    Result<std::vector<std::string>> apply(pqxx::connection& connection) const;

private:
    std::vector<std::string> folders_;
};

}  // namespace quorvane::backend
