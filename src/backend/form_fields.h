// Name=value pairs of a query string or a posted form (application/x-www-form-urlencoded).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::backend {

class FormFields {
public:
    // Pairs with a broken escape are dropped.
    explicit FormFields(std::string_view encoded);

    // The last value given for the name, or empty.
    std::string value(std::string_view name) const;

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace quorvane::backend
