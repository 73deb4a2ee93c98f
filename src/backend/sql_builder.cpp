/*
 * Builds the SQL text and parameter list for reads, writes and procedure calls. Each builder
 * checks the client's column or argument names against the catalog entry, collects its fragments,
 * and wraps the result so that the database returns JSON text. The fragments share two
 * conventions: the target table is aliased _t, and values enter through placeholder, which appends
 * to the statement's parameters and so fixes their numbers. A name that fails its check ends the
 * build with an error, and no statement comes back.
 */
#include "sql_builder.h"

#include <set>

namespace quorvane::backend {
namespace {

ApiError unknownColumn(const TableInfo& table, const std::string& column) {
    return {400, "42703", "column " + table.name + "." + column + " does not exist", {}};
}

std::string qualified(const TableInfo& table) {
    return quoteIdentifier(SchemaCatalog::kSchema) + "." + quoteIdentifier(table.name);
}

// Pushing first makes the new size the parameter's number, as PostgreSQL counts from $1. The
// number depends on when this is called, not on where the returned text ends up in the SQL, so
// fragments may be joined in another order than they were made.
std::string placeholder(Statement& statement, std::string value) {
    statement.params.push_back(std::move(value));
    return "$" + std::to_string(statement.params.size());
}

// PostgREST's "*" wildcard in like patterns.
std::string likePattern(std::string value) {
    for (char& c : value)
        if (c == '*') c = '%';
    return value;
}

// The text refers to _t, so the statement that uses it must give its table that alias. A filter on
// id with values 4 and 7 under In becomes _t."id" in ($1, $2) when the parameter list was empty
// before.
Result<std::string> condition(const TableInfo& table, const Filter& filter, Statement& statement) {
    if (!table.hasColumn(filter.column)) return unknownColumn(table, filter.column);
    const std::string column = "_t." + quoteIdentifier(filter.column);
    std::string text;
    switch (filter.op) {
    case FilterOp::Eq: text = column + " = " + placeholder(statement, filter.values[0]); break;
    case FilterOp::Neq: text = column + " <> " + placeholder(statement, filter.values[0]); break;
    case FilterOp::Gt: text = column + " > " + placeholder(statement, filter.values[0]); break;
    case FilterOp::Gte: text = column + " >= " + placeholder(statement, filter.values[0]); break;
    case FilterOp::Lt: text = column + " < " + placeholder(statement, filter.values[0]); break;
    case FilterOp::Lte: text = column + " <= " + placeholder(statement, filter.values[0]); break;
    case FilterOp::Like: text = column + " like " + placeholder(statement, likePattern(filter.values[0])); break;
    case FilterOp::Ilike: text = column + " ilike " + placeholder(statement, likePattern(filter.values[0])); break;
    case FilterOp::Is:
        // The parser lets only these three keywords through.
        text = column + (filter.values[0] == "null" ? " is null" : filter.values[0] == "true" ? " is true" : " is false");
        break;
    case FilterOp::In:
        // SQL does not accept an empty "in ()", so an empty list becomes a plain false: no row
        // matches, and with negation every row does.
        if (filter.values.empty()) {
            text = "false";
            break;
        }
        text = column + " in (";
        for (std::size_t i = 0; i < filter.values.size(); ++i)
            text += (i ? ", " : "") + placeholder(statement, filter.values[i]);
        text += ")";
        break;
    }
    // The parentheses make the negation cover the whole comparison. SQL's three-valued logic still
    // applies: for a null column, not (column = $1) is null, so that row is left out.
    return filter.negated ? "not (" + text + ")" : text;
}

// Filters are joined with "and" in the order given. Without filters the text is empty, and the
// statement reaches all rows that the caller's grants and row rules allow.
Result<std::string> whereClause(const TableInfo& table, const TableQuery& query, Statement& statement) {
    std::string text;
    for (const Filter& filter : query.filters) {
        auto part = condition(table, filter, statement);
        if (!part.ok()) return part.error();
        text += (text.empty() ? " where " : " and ") + part.value();
    }
    return text;
}

Result<std::string> columnList(const TableInfo& table, const std::vector<std::string>& columns, const char* prefix) {
    // No named columns means all of them: the prefix "_t." gives _t.*.
    if (columns.empty()) return std::string(prefix) + "*";
    std::string text;
    for (const std::string& column : columns) {
        if (!table.hasColumn(column)) return unknownColumn(table, column);
        text += (text.empty() ? "" : ", ") + std::string(prefix) + quoteIdentifier(column);
    }
    return text;
}

// json_agg over no rows gives null; the coalesce turns that into an empty array, so callers get an
// array in either case. The cast to text lets the result be read as one string field.
std::string asJsonArray(const std::string& rowsSql) {
    return "select coalesce(json_agg(_r), '[]'::json)::text from (" + rowsSql + ") _r";
}

// The written columns: those the client named, else every key of the rows sent.
Result<std::vector<std::string>> writtenColumns(const TableInfo& table, const TableQuery& query,
                                                const nlohmann::json& rows) {
    std::vector<std::string> columns = query.writeColumns;
    if (columns.empty()) {
        // The set drops repeated keys while the vector keeps the order of first sight. The rows
        // {"b":1} and {"a":2,"b":3} give b, a.
        std::set<std::string> seen;
        for (const auto& row : rows) {
            if (!row.is_object()) return ApiError{400, "PGRST102", "every row must be a JSON object", {}};
            for (const auto& item : row.items())
                if (seen.insert(item.key()).second) columns.push_back(item.key());
        }
    }
    for (const std::string& column : columns)
        if (!table.hasColumn(column)) return unknownColumn(table, column);
    // Reached with no named columns and either an empty array or only empty objects. Without this
    // stop the builders would emit an empty column list, which is not valid SQL.
    if (columns.empty()) return ApiError{400, "PGRST102", "nothing to write", {}};
    return columns;
}

}  // namespace

// Doubling an inner quote keeps it part of the name: a"b becomes "a""b". The quotes also keep
// upper-case letters and reserved words as they are.
std::string quoteIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

Result<Statement> buildSelect(const TableInfo& table, const TableQuery& query) {
    Statement statement;
    auto columns = columnList(table, query.columns, "_t.");
    if (!columns.ok()) return columns.error();
    auto where = whereClause(table, query, statement);
    if (!where.ok()) return where.error();
    std::string sql = "select " + columns.value() + " from " + qualified(table) + " _t" + where.value();
    std::string order;
    for (const Ordering& ordering : query.order) {
        if (!table.hasColumn(ordering.column)) return unknownColumn(table, ordering.column);
        order += (order.empty() ? " order by " : ", ") + ("_t." + quoteIdentifier(ordering.column)) +
                 (ordering.ascending ? " asc" : " desc");
        // An unset nullsFirst leaves PostgreSQL's default, which puts nulls last for ascending
        // order and first for descending.
        if (ordering.nullsFirst) order += *ordering.nullsFirst ? " nulls first" : " nulls last";
    }
    sql += order;
    if (query.limit) sql += " limit " + std::to_string(*query.limit);
    if (query.offset) sql += " offset " + std::to_string(*query.offset);
    // Ordering, limit and offset sit inside the wrapped query, so they act on rows. Placed
    // outside, they would act on the single aggregated row.
    statement.sql = asJsonArray(sql);
    return statement;
}

Result<Statement> buildInsert(const TableInfo& table, const TableQuery& query, const nlohmann::json& body,
                              ConflictAction onConflict) {
    // A lone object is treated as an array of one row, so both body forms share the path below.
    const nlohmann::json rows = body.is_array() ? body : nlohmann::json::array({body});
    auto columns = writtenColumns(table, query, rows);
    if (!columns.ok()) return columns.error();
    Statement statement;
    std::string names;
    for (const std::string& column : columns.value()) names += (names.empty() ? "" : ", ") + quoteIdentifier(column);
    // The whole body travels as one JSON parameter, and the table's row type converts each field
    // to its column's type. The column list is shared by all rows, so a key missing from one row
    // is written as null, not as the column's default: with {"a":1} and {"a":2,"b":3}, the first
    // row gets a null b.
    std::string sql = "insert into " + qualified(table) + " as _t (" + names + ") select " + names +
                      " from json_populate_recordset(null::" + qualified(table) + ", " +
                      placeholder(statement, rows.dump()) + "::json)";
    if (onConflict != ConflictAction::Fail) {
        // Without columns named by the client, the primary key decides what counts as a conflict.
        // A table or view without one then has no target, and the request is refused.
        const std::vector<std::string>& target = query.onConflict.empty() ? table.primaryKey : query.onConflict;
        if (target.empty()) return ApiError{400, "PGRST102", "no conflict columns for " + table.name, {}};
        std::string targetNames;
        for (const std::string& column : target) {
            if (!table.hasColumn(column)) return unknownColumn(table, column);
            targetNames += (targetNames.empty() ? "" : ", ") + quoteIdentifier(column);
        }
        sql += " on conflict (" + targetNames + ")";
        // Rows skipped by "do nothing" are not returned by the insert, so the answer holds only
        // the rows really added.
        if (onConflict == ConflictAction::Ignore) {
            sql += " do nothing";
        } else {
            // In PostgreSQL, excluded is the row that was about to be inserted, so just the
            // written columns are overwritten and the others keep their stored values.
            std::string assignments;
            for (const std::string& column : columns.value())
                assignments += (assignments.empty() ? "" : ", ") + quoteIdentifier(column) + " = excluded." +
                               quoteIdentifier(column);
            sql += " do update set " + assignments;
        }
    }
    // PostgreSQL allows a writing statement in a top-level "with" but not as a subquery in "from",
    // hence the detour through _w before the rows are aggregated.
    statement.sql = "with _w as (" + sql + " returning _t.*) " + asJsonArray("select * from _w");
    return statement;
}

Result<Statement> buildUpdate(const TableInfo& table, const TableQuery& query, const nlohmann::json& changes) {
    if (!changes.is_object()) return ApiError{400, "PGRST102", "an update takes one JSON object", {}};
    // The object is wrapped in an array so that writtenColumns can check it like insert rows. A
    // column the client names but leaves out of the object is set to null.
    auto columns = writtenColumns(table, query, nlohmann::json::array({changes}));
    if (!columns.ok()) return columns.error();
    Statement statement;
    std::string assignments;
    for (const std::string& column : columns.value())
        assignments += (assignments.empty() ? "" : ", ") + quoteIdentifier(column) + " = _body." + quoteIdentifier(column);
    // The body is bound before the filters, so it is $1 and filter values start at $2. Changing
    // name where id equals 5 gives set "name" = _body."name" and where _t."id" = $2.
    const std::string body = placeholder(statement, changes.dump());
    auto where = whereClause(table, query, statement);
    if (!where.ok()) return where.error();
    // Returning _t.* rather than * keeps the columns of _body out of the answer.
    const std::string sql = "update " + qualified(table) + " _t set " + assignments + " from json_populate_record(null::" +
                            qualified(table) + ", " + body + "::json) _body" + where.value() + " returning _t.*";
    statement.sql = "with _w as (" + sql + ") " + asJsonArray("select * from _w");
    return statement;
}

Result<Statement> buildDelete(const TableInfo& table, const TableQuery& query) {
    Statement statement;
    auto where = whereClause(table, query, statement);
    if (!where.ok()) return where.error();
    statement.sql = "with _w as (delete from " + qualified(table) + " _t" + where.value() + " returning _t.*) " +
                    asJsonArray("select * from _w");
    return statement;
}

Result<Statement> buildCall(const ProcedureInfo& procedure, const nlohmann::json& arguments) {
    if (!arguments.is_object()) return ApiError{400, "PGRST102", "procedure arguments must be a JSON object", {}};
    // An unknown argument is an error rather than being ignored, so a misspelt name cannot
    // silently fall back to the procedure's default.
    for (const auto& item : arguments.items()) {
        bool known = false;
        for (const ProcedureArgument& argument : procedure.arguments) known = known || argument.name == item.key();
        if (!known)
            return ApiError{404, "PGRST202",
                            "Could not find the function public." + procedure.name + " with argument " + item.key(), {}};
    }
    Statement statement;
    const std::string body = placeholder(statement, arguments.dump());
    // Only the arguments sent are passed, so the procedure's defaults fill the rest.
    std::string call;
    std::string record;
    // The record definition and the argument list grow together. For arguments a uuid and b text
    // with the body {"b":"x"}, record is "b" text and call is "b" := _a."b". The type text comes
    // from the catalog and goes in unquoted, since it may hold forms such as uuid[].
    for (const ProcedureArgument& argument : procedure.arguments) {
        if (!arguments.contains(argument.name)) continue;
        record += (record.empty() ? "" : ", ") + quoteIdentifier(argument.name) + " " + argument.type;
        call += (call.empty() ? "" : ", ") + quoteIdentifier(argument.name) + " := _a." + quoteIdentifier(argument.name);
    }
    const std::string function = quoteIdentifier(SchemaCatalog::kSchema) + "." + quoteIdentifier(procedure.name);
    const std::string from = record.empty() ? "" : " from json_to_record(" + body + "::json) as _a(" + record + ")";
    // With no arguments the text never mentions $1, and PostgreSQL refuses a call that supplies
    // more parameters than the statement uses.
    if (record.empty()) statement.params.clear();
    // For a set, substr(5) cuts the leading " from" so that the record can follow a comma. The
    // one-row _one gives the list a first entry even without arguments, and lateral lets the
    // function read the columns of _a. A single result needs none of this and goes straight
    // through to_json.
    if (procedure.returnsSet)
        statement.sql = "select coalesce(json_agg(_r), '[]'::json)::text from (select _f.* from (select 1) _one" +
                        (from.empty() ? std::string() : "," + from.substr(5)) + ", lateral " + function + "(" + call +
                        ") _f) _r";
    else
        statement.sql = "select to_json(" + function + "(" + call + "))::text" + from;
    return statement;
}

}  // namespace quorvane::backend
