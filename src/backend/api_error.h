// A refusal the client sees: HTTP status, a machine code and a text. Every service returns these
// as values; nothing the client sends is allowed to throw past a request.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quorvane::backend {

struct ApiError {
    int status = 400;
    std::string code;
    std::string message;
    std::string details;
};

template<typename T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(ApiError error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    const T& value() const { return std::get<T>(state_); }
    T& value() { return std::get<T>(state_); }
    const ApiError& error() const { return std::get<ApiError>(state_); }

private:
    std::variant<T, ApiError> state_;
};

}  // namespace quorvane::backend
