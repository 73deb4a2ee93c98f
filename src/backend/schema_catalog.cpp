/*
 * Reads the tables, views and functions of one schema from PostgreSQL's system catalogs and keeps
 * them in memory for lookup by name. load runs two queries in one read transaction; list-valued
 * columns arrive as JSON text and are parsed into vectors. Lookups then touch only the maps, so a
 * schema change made after load stays unseen until it runs again.
 */
#include "schema_catalog.h"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include <algorithm>

namespace quorvane::backend {
namespace {

// Views and partitioned tables count as tables here. A view has no primary key index, and json_agg
// over no rows gives null, so the coalesce supplies an empty list that names can parse. Key
// columns follow their place in the index, not in the table: a key on (b, a) yields b, a.
const char* const kTablesSql = R"SQL(
select c.relname,
       coalesce((select json_agg(a.attname order by a.attnum) from pg_attribute a
                 where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped), '[]')::text,
       coalesce((select json_agg(a.attname order by k.ord) from pg_index i
                 cross join unnest(i.indkey) with ordinality as k(attnum, ord)
                 join pg_attribute a on a.attrelid = c.oid and a.attnum = k.attnum
                 where i.indrelid = c.oid and i.indisprimary), '[]')::text
from pg_class c join pg_namespace n on n.oid = c.relnamespace
where n.nspname = $1 and c.relkind in ('r', 'v', 'p')
)SQL";

// Only input arguments, and only named ones: the endpoint passes arguments by name.
const char* const kProceduresSql = R"SQL(
select p.proname, p.proretset, p.prorettype = 'void'::regtype,
       coalesce((select json_agg(json_build_object('name', a.name, 'type', format_type(a.type, null)) order by a.ord)
                 from unnest(p.proargnames, coalesce(p.proallargtypes, p.proargtypes::oid[]),
                             coalesce(p.proargmodes, array_fill('i'::"char", array[cardinality(p.proargtypes::oid[])])))
                      with ordinality as a(name, type, mode, ord)
                 where a.mode in ('i', 'b') and a.name is not null and a.name <> ''), '[]')::text
from pg_proc p join pg_namespace n on n.oid = p.pronamespace
where n.nspname = $1 and p.prokind = 'f' and p.prorettype <> 'trigger'::regtype
)SQL";

std::vector<std::string> names(const std::string& jsonText) {
    return nlohmann::json::parse(jsonText).get<std::vector<std::string>>();
}

}  // namespace

bool TableInfo::hasColumn(const std::string& column) const {
    return std::find(columns.begin(), columns.end(), column) != columns.end();
}

SchemaCatalog SchemaCatalog::load(pqxx::connection& connection) {
    SchemaCatalog catalog;
    pqxx::read_transaction tx(connection);
    for (const auto& row : tx.exec_params(kTablesSql, kSchema))
        catalog.addTable({row[0].as<std::string>(), names(row[1].as<std::string>()), names(row[2].as<std::string>())});
    for (const auto& row : tx.exec_params(kProceduresSql, kSchema)) {
        // The positions follow the select list: row[1] is proretset and row[2] the void test, so a
        // reordered query needs these reordered too.
        ProcedureInfo procedure{row[0].as<std::string>(), {}, row[1].as<bool>(), row[2].as<bool>()};
        for (const auto& argument : nlohmann::json::parse(row[3].as<std::string>()))
            procedure.arguments.push_back({argument["name"].get<std::string>(), argument["type"].get<std::string>()});
        catalog.addProcedure(std::move(procedure));
    }
    return catalog;
}

// The pointer leads into the map, so it holds only while this catalog lives and the entry stays.
// Null means the schema has no such table.
const TableInfo* SchemaCatalog::table(const std::string& name) const {
    const auto found = tables_.find(name);
    return found == tables_.end() ? nullptr : &found->second;
}

const ProcedureInfo* SchemaCatalog::procedure(const std::string& name) const {
    const auto found = procedures_.find(name);
    return found == procedures_.end() ? nullptr : &found->second;
}

}  // namespace quorvane::backend
