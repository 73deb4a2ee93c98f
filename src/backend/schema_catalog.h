// What the table and procedure endpoints may name: the tables, columns and procedures of the
// exposed schema, read from the database after the migrations. Anything else is refused before
// any SQL is built.
#pragma once

#include <pqxx/connection>

#include <map>
#include <optional>
#include <string>
#include <vector>


namespace quorvane::backend {

struct TableInfo {
    std::string name;
    std::vector<std::string> columns;
    std::vector<std::string> primaryKey;

    bool hasColumn(const std::string& column) const;
};

struct ProcedureArgument {
    std::string name;
    std::string type;  // as the catalog spells it, e.g. "uuid[]"
};

struct ProcedureInfo {
    std::string name;
    std::vector<ProcedureArgument> arguments;
    bool returnsSet = false;
    bool returnsVoid = false;
};

class SchemaCatalog {
public:
    static constexpr const char* kSchema = "public";

    static SchemaCatalog load(pqxx::connection& connection);
    void addTable(TableInfo table) { tables_[table.name] = std::move(table); }
    void addProcedure(ProcedureInfo procedure) { procedures_[procedure.name] = std::move(procedure); }

    const TableInfo* table(const std::string& name) const;
    const ProcedureInfo* procedure(const std::string& name) const;

private:
    std::map<std::string, TableInfo> tables_;
    std::map<std::string, ProcedureInfo> procedures_;
};

}  // namespace quorvane::backend
