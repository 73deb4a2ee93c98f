// The table endpoint's query string, read into a plain record: which columns, which rows (the
// filters), in which order and which slice, and for writes the conflict columns and the written
// columns. Names are only checked for shape here; the SQL builder checks them against the schema.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api_error.h"

namespace quorvane::backend {

enum class FilterOp { Eq, Neq, Gt, Gte, Lt, Lte, Like, Ilike, Is, In };

struct Filter {
    std::string column;
    FilterOp op = FilterOp::Eq;
    bool negated = false;
    std::vector<std::string> values;  // one, except for In; for Is the keyword null/true/false
};

struct Ordering {
    std::string column;
    bool ascending = true;
    std::optional<bool> nullsFirst;
};

struct TableQuery {
    std::vector<std::string> columns;  // empty: every column
    std::vector<Filter> filters;
    std::vector<Ordering> order;
    std::optional<long long> limit;
    std::optional<long long> offset;
    std::vector<std::string> onConflict;
    std::vector<std::string> writeColumns;
};

// Decodes %XX and '+' as a form does; false on a broken escape.
bool percentDecode(std::string_view text, std::string& out);
Result<TableQuery> parseTableQuery(std::string_view queryString);

}  // namespace quorvane::backend
