// Turns a parsed table request into one parameterised statement that answers with a JSON array
// of the affected rows. Names come only from the schema catalog and are quoted; every value the
// client sends travels as a parameter.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "api_error.h"
#include "schema_catalog.h"
#include "table_query.h"

namespace quorvane::backend {

struct Statement {
    std::string sql;
    std::vector<std::string> params;
};

enum class ConflictAction { Fail, Merge, Ignore };

std::string quoteIdentifier(const std::string& name);

Result<Statement> buildSelect(const TableInfo& table, const TableQuery& query);
Result<Statement> buildInsert(const TableInfo& table, const TableQuery& query, const nlohmann::json& rows,
                              ConflictAction onConflict);
Result<Statement> buildUpdate(const TableInfo& table, const TableQuery& query, const nlohmann::json& changes);
Result<Statement> buildDelete(const TableInfo& table, const TableQuery& query);
Result<Statement> buildCall(const ProcedureInfo& procedure, const nlohmann::json& arguments);

}  // namespace quorvane::backend
