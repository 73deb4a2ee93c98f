/*
 * Answers table and procedure requests by turning them into one SQL statement each. A request
 * passes through a catalog lookup, parsing and a statement builder, then run() executes the
 * statement as the caller and returns JSON text. Every stage hands back a Result, and the first
 * error becomes the response, so the database is reached only by requests that built a statement.
 */
#include "rest_service.h"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include "sql_builder.h"
#include "table_query.h"

namespace quorvane::backend {
namespace {

constexpr std::string_view kSingleObject = "application/vnd.pgrst.object+json";

// A verbose server message's first line reads "ERROR:  42501: text"; the lines after it (where
// in the server it failed, the statement) stay here.
ApiError fromDatabase(const pqxx::sql_error& error, const CallerIdentity& caller) {
    // Peels the message down to its text: "ERROR:  42501: denied" loses the label, then the
    // spaces, then the seven characters "42501: ", leaving "denied". The state in the text is used
    // only if the exception carries none.
    std::string line = error.what();
    line = line.substr(0, line.find('\n'));
    if (line.rfind("ERROR:", 0) == 0) line.erase(0, 6);
    line.erase(0, line.find_first_not_of(' '));
    std::string state = error.sqlstate();
    // The length test makes positions 5 and 6 valid to read and leaves at least one character of
    // text after the cut.
    if (line.size() > 7 && line[5] == ':' && line[6] == ' ') {
        if (state.empty()) state = line.substr(0, 5);
        line.erase(0, 7);
    }
    // The same 42501 is 401 for an anonymous caller, who may still sign in, and 403 for a
    // signed-in one. The 503 case matches on the first two characters, so 08006 belongs to it;
    // states not listed stay 400.
    int status = 400;
    if (state == "42501") status = caller.role == "anon" ? 401 : 403;
    else if (state == "23505" || state == "23503") status = 409;
    else if (state == "42883" || state == "42P01") status = 404;
    else if (state.rfind("08", 0) == 0 || state.rfind("53", 0) == 0 || state.rfind("57", 0) == 0) status = 503;
    return {status, state, line, {}};
}

// Looks for the wanted text anywhere in the header, so it may stand among other preferences.
bool prefers(std::string_view prefer, std::string_view wanted) { return prefer.find(wanted) != std::string_view::npos; }

// Runs one statement as the caller and answers its JSON array.
Result<std::string> run(ConnectionPool& pool, const Statement& statement, const CallerIdentity& caller) {
    try {
        // The lease is declared before the transaction, so the transaction ends before the
        // connection is given back. An exception before commit() rolls the work back.
        auto lease = pool.borrow();
        pqxx::work tx(*lease);
        // Must come before the statement and in the same transaction, or the statement would not
        // run as the caller.
        caller.applyTo(tx);
        // Throws unless exactly one row comes back, so a statement must gather its whole result
        // into a single JSON value.
        const pqxx::row row = tx.exec_params1(statement.sql, pqxx::prepare::make_dynamic_params(statement.params));
        std::string json = row[0].is_null() ? "null" : row[0].as<std::string>();
        tx.commit();
        return json;
    } catch (const pqxx::sql_error& error) {
        return fromDatabase(error, caller);
    } catch (const pqxx::broken_connection&) {
        return ApiError{503, "PGRST000", "database connection lost", {}};
    } catch (const std::exception& error) {
        return ApiError{500, "PGRST000", error.what(), {}};
    }
}

Result<nlohmann::json> parseBody(std::string_view body) {
    // With exceptions turned off, bad input comes back as a discarded value, which is tested
    // below.
    nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return ApiError{400, "PGRST102", "request body is not valid JSON", {}};
    return parsed;
}

}  // namespace

ApiResponse RestService::table(const TableRequest& request, const CallerIdentity& caller) {
    const TableInfo* table = catalog_.table(request.table);
    if (!table)
        return restErrorResponse({404, "PGRST205", "Could not find the table 'public." + request.table + "'", {}});
    auto query = parseTableQuery(request.queryString);
    if (!query.ok()) return restErrorResponse(query.error());

    // Starts as the error for an unknown method and is overwritten by the known ones, so an
    // unknown method ends at the statement check below. The table and query are checked earlier,
    // so their errors come first.
    Result<Statement> statement = ApiError{405, "PGRST117", "unsupported method " + request.method, {}};
    bool readsRows = request.method == "GET" || request.method == "HEAD";
    if (readsRows) {
        statement = buildSelect(*table, query.value());
    } else if (request.method == "DELETE") {
        statement = buildDelete(*table, query.value());
    } else if (request.method == "POST" || request.method == "PATCH") {
        auto body = parseBody(request.body);
        if (!body.ok()) return restErrorResponse(body.error());
        if (request.method == "PATCH") {
            statement = buildUpdate(*table, query.value(), body.value());
        } else {
            // Merge is tested first and wins if both preferences are present.
            const ConflictAction action = prefers(request.prefer, "resolution=merge-duplicates") ? ConflictAction::Merge
                                          : prefers(request.prefer, "resolution=ignore-duplicates") ? ConflictAction::Ignore
                                                                                                    : ConflictAction::Fail;
            statement = buildInsert(*table, query.value(), body.value(), action);
        }
    }
    if (!statement.ok()) return restErrorResponse(statement.error());
    auto rows = run(pool_, statement.value(), caller);
    if (!rows.ok()) return restErrorResponse(rows.error());

    const bool wantsRows = readsRows || prefers(request.prefer, "return=representation");
    // The statement has already run; only its rows are left out of the answer.
    if (!wantsRows) return {request.method == "POST" ? 201 : 204, {}, {}};
    const int status = request.method == "POST" ? 201 : 200;
    if (request.accept.find(kSingleObject) != std::string_view::npos) {
        const nlohmann::json list = nlohmann::json::parse(rows.value());
        // None and several are refused alike: two rows give 406 with "The result contains 2 rows".
        // A JSON null has size 0 and is refused too.
        if (list.size() != 1)
            return restErrorResponse({406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                                      "The result contains " + std::to_string(list.size()) + " rows"});
        return {status, list[0].dump(), {{"Content-Type", std::string(kSingleObject)}}};
    }
    return {status, rows.value(), {}};
}

ApiResponse RestService::call(const std::string& name, std::string_view body, const CallerIdentity& caller) {
    const ProcedureInfo* procedure = catalog_.procedure(name);
    if (!procedure)
        return restErrorResponse({404, "PGRST202", "Could not find the function public." + name + " in the schema cache", {}});
    // An empty body counts as an empty object, so a procedure without arguments can be called
    // without one.
    auto arguments = parseBody(body.empty() ? std::string_view("{}") : body);
    if (!arguments.ok()) return restErrorResponse(arguments.error());
    auto statement = buildCall(*procedure, arguments.value());
    if (!statement.ok()) return restErrorResponse(statement.error());
    auto result = run(pool_, statement.value(), caller);
    if (!result.ok()) return restErrorResponse(result.error());
    // Tested after the run, so a void procedure still takes effect and its errors are still
    // reported.
    if (procedure->returnsVoid) return {204, {}, {}};
    return {200, result.value(), {}};
}

}  // namespace quorvane::backend
