// A fixed set of database connections shared by the request threads. A request borrows one for
// the length of its transaction; the lease hands it back.
#pragma once

#include <pqxx/connection>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvane::backend {

class ConnectionPool {
public:
    ConnectionPool(const std::string& connectionString, std::size_t size);

    class Lease {
    public:
        Lease(ConnectionPool& pool, std::unique_ptr<pqxx::connection> connection)
            : pool_(pool), connection_(std::move(connection)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { pool_.giveBack(std::move(connection_)); }
        pqxx::connection& operator*() { return *connection_; }

    private:
        ConnectionPool& pool_;
        std::unique_ptr<pqxx::connection> connection_;
    };

    Lease borrow();

private:
    void giveBack(std::unique_ptr<pqxx::connection> connection);

    std::string connectionString_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<pqxx::connection>> idle_;
};

}  // namespace quorvane::backend
