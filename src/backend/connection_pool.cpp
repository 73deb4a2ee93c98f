#include "connection_pool.h"

namespace quorvane::backend {
namespace {

// Verbose messages carry the SQLSTATE in their text, which is how errors reach the client by code.
std::unique_ptr<pqxx::connection> open(const std::string& connectionString) {
    auto connection = std::make_unique<pqxx::connection>(connectionString);
    connection->set_verbosity(pqxx::connection_base::verbose);
    return connection;
}

}  // namespace

ConnectionPool::ConnectionPool(const std::string& connectionString, std::size_t size)
    : connectionString_(connectionString) {
    for (std::size_t i = 0; i < size; ++i) idle_.push_back(open(connectionString));
}

ConnectionPool::Lease ConnectionPool::borrow() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [this] { return !idle_.empty(); });
    std::unique_ptr<pqxx::connection> connection = std::move(idle_.back());
    idle_.pop_back();
    lock.unlock();
    // A connection the database dropped (a restart, say) is replaced rather than handed out broken.
    if (!connection->is_open()) {
        try {
            connection = open(connectionString_);
        } catch (...) {
            giveBack(std::move(connection));
            throw;
        }
    }
    return Lease(*this, std::move(connection));
}

void ConnectionPool::giveBack(std::unique_ptr<pqxx::connection> connection) {
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(connection));
    }
    available_.notify_one();
}

}  // namespace quorvane::backend
