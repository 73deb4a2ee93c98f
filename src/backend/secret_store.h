// The server's signing key, made at first start into a file only the user may read. There is no
// built-in key: without the file (or with one others can read) the server does not start.
#pragma once

#include <string>
#include <vector>

#include "api_error.h"

namespace quorvane::backend {

struct Secrets {
    std::vector<unsigned char> tokenKey;
};

class SecretStore {
public:
    explicit SecretStore(std::string path) : path_(std::move(path)) {}
    Result<Secrets> loadOrCreate() const;

private:
    Result<Secrets> load() const;

    std::string path_;
};

}  // namespace quorvane::backend
