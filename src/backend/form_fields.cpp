/*
 * Splits and decodes the text once on construction, then answers lookups from the stored pairs.
 */
#include "form_fields.h"

#include <algorithm>

#include "table_query.h"

namespace quorvane::backend {

FormFields::FormFields(std::string_view encoded) {
    for (std::size_t start = 0; start < encoded.size();) {
        // A failed find gives npos, which min turns into the end of the text. For "a=1&b" the
        // pairs are "a" with "1" and "b" with an empty value.
        const std::size_t end = std::min(encoded.find('&', start), encoded.size());
        const std::string_view pair = encoded.substr(start, end - start);
        const std::size_t equals = std::min(pair.find('='), pair.size());
        std::string name, value;
        if (!pair.empty() && percentDecode(pair.substr(0, equals), name) &&
            percentDecode(equals < pair.size() ? pair.substr(equals + 1) : std::string_view{}, value))
            pairs_.emplace_back(std::move(name), std::move(value));
        start = end + 1;
    }
}

std::string FormFields::value(std::string_view name) const {
    // Searching backwards makes the last duplicate win.
    for (auto it = pairs_.rbegin(); it != pairs_.rend(); ++it)
        if (it->first == name) return it->second;
    return {};
}

}  // namespace quorvane::backend
