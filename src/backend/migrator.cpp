/*
 * Lists the .sql files of the given folders and runs those whose names are not yet in
 * quorvane_migrations.applied. Each file has its own transaction, so when one fails, those before
 * it stay applied and a later start resumes at the failed one.
 */
#include "migrator.h"

#include <pqxx/pqxx>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvane::backend {
namespace {

namespace fs = std::filesystem;

constexpr long long kMigrationLock = 0x71756f7276616e65;  // any fixed number of our own

struct Migration {
    std::string name;  // folder/file, as recorded
    fs::path path;
};

Result<std::vector<Migration>> listMigrations(const std::vector<std::string>& folders) {
    std::vector<Migration> all;
    for (const std::string& folder : folders) {
        std::error_code error;
        std::vector<Migration> here;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.is_regular_file() && entry.path().extension() == ".sql")
                here.push_back({fs::path(folder).filename().string() + "/" + entry.path().filename().string(), entry.path()});
        if (error) return ApiError{500, "migrations", "cannot read " + folder + ": " + error.message(), {}};
        // Directory order is unspecified, hence the sort. Names compare as text, so "app/10.sql"
        // comes before "app/9.sql"; numbers need leading zeros to run in numeric order.
        std::sort(here.begin(), here.end(), [](const Migration& a, const Migration& b) { return a.name < b.name; });
        all.insert(all.end(), here.begin(), here.end());
    }
    return all;
}

}  // namespace

Result<std::vector<std::string>> Migrator::apply(pqxx::connection& connection) const {
    auto migrations = listMigrations(folders_);
    if (!migrations.ok()) return migrations.error();
    std::vector<std::string> applied;
    try {
        // A nontransaction leaves begin and commit to the loop below, which needs one transaction
        // for each file.
        pqxx::nontransaction session(connection);
        // Waits while another server holds the lock. The lock belongs to the session, not to a
        // transaction, so it outlasts each commit and rollback and is released explicitly.
        session.exec_params("select pg_advisory_lock($1)", kMigrationLock);
        session.exec("create schema if not exists quorvane_migrations; "
                     "create table if not exists quorvane_migrations.applied ("
                     "name text primary key, applied_at timestamptz not null default now())");
        for (const Migration& migration : migrations.value()) {
            // Checked under the lock, so a server that had to wait sees what the other one has
            // just recorded.
            if (!session.exec_params("select 1 from quorvane_migrations.applied where name = $1", migration.name).empty())
                continue;
            std::ifstream in(migration.path);
            std::stringstream sql;
            sql << in.rdbuf();
            try {
                session.exec("begin");
                session.exec(sql.str());
                session.exec_params("insert into quorvane_migrations.applied (name) values ($1)", migration.name);
                session.exec("commit");
            } catch (const std::exception& error) {
                session.exec("rollback");
                session.exec_params("select pg_advisory_unlock($1)", kMigrationLock);
                return ApiError{500, "migrations", migration.name + ": " + error.what(), {}};
            }
            applied.push_back(migration.name);
        }
        session.exec_params("select pg_advisory_unlock($1)", kMigrationLock);
    } catch (const std::exception& error) {
        return ApiError{500, "migrations", error.what(), {}};
    }
    return applied;
}

}  // namespace quorvane::backend
