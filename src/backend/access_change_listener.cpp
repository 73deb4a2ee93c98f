/*
 * Keeps a database connection listening on a thread of its own and hands each notification's
 * payload to a callback. The constructor makes the first connection. From then on run owns the
 * connection, waits on its socket and on the eventfd wake_ together, and replaces it after a
 * failure. The destructor sets stopping_, writes to wake_ to end the wait, and joins the thread.
 */
#include "access_change_listener.h"

#include <pqxx/pqxx>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>

namespace quorvane::backend {
namespace {

constexpr const char* kChannel = "project_access";
constexpr int kRetryMilliseconds = 500;

}  // namespace

class AccessChangeListener::Receiver : public pqxx::notification_receiver {
public:
    Receiver(pqxx::connection& connection, const Handlers& handlers)
        : pqxx::notification_receiver(connection, kChannel), handlers_(handlers) {}

    void operator()(const std::string& payload, int) override {
        // A handler's failure is logged and ends here, so it costs this one announcement and not
        // the connection.
        try {
            handlers_.projectChanged(payload);
        } catch (const std::exception& error) {
            std::cerr << "quorvane-backend: reviewing project " << payload << ": " << error.what() << "\n";
        }
    }

private:
    const Handlers& handlers_;
};

struct AccessChangeListener::Listening {
    explicit Listening(const std::string& connectionString, const Handlers& handlers)
        : connection(connectionString), receiver(connection, handlers) {}
    // Declared before the receiver, which is built on it and has to be destroyed first.
    pqxx::connection connection;
    Receiver receiver;
};

AccessChangeListener::AccessChangeListener(std::string connectionString, Handlers handlers)
    : connectionString_(std::move(connectionString)), handlers_(std::move(handlers)) {
    // Connects before the thread exists, so that a failure reaches the caller as an exception.
    auto listening = listen();
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) throw std::runtime_error("no eventfd for the access listener");
    thread_ = std::thread([this, first = std::move(listening)]() mutable { run(std::move(first)); });
}

AccessChangeListener::~AccessChangeListener() {
    stopping_ = true;
    const std::uint64_t one = 1;
    // Nothing reads wake_ back, so it stays readable and ends later waits at once too.
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    close(wake_);
}

std::unique_ptr<AccessChangeListener::Listening> AccessChangeListener::listen() {
    // The receiver sends its LISTEN as it is made.
    return std::make_unique<Listening>(connectionString_, handlers_);
}

void AccessChangeListener::run(std::unique_ptr<Listening> listening) {
    while (!stopping_) {
        try {
            if (!listening) {
                listening = listen();
                // Runs after the new LISTEN: a change is then either announced or covered by this
                // call. The first connection skips it.
                handlers_.anythingMayHaveChanged();
            }
            waitForAnnouncements(*listening);
        } catch (const std::exception& error) {
            std::cerr << "quorvane-backend: access listener: " << error.what() << "\n";
        }
        listening.reset();
        if (!pause(kRetryMilliseconds)) break;
    }
}

void AccessChangeListener::waitForAnnouncements(Listening& listening) {
    while (!stopping_) {
        pollfd waiting[2] = {{listening.connection.sock(), POLLIN, 0}, {wake_, POLLIN, 0}};
        if (waiting[0].fd < 0) throw pqxx::broken_connection("the access listener's connection closed");
        // A signal can interrupt poll; the loop then tests stopping_ and waits again.
        if (poll(waiting, 2, -1) < 0) continue;
        if (waiting[1].revents) return;
        // Throws once the connection is gone.
        listening.connection.get_notifs();
    }
}

bool AccessChangeListener::pause(int milliseconds) {
    pollfd waiting{wake_, POLLIN, 0};
    poll(&waiting, 1, milliseconds);
    return !stopping_;
}

}  // namespace quorvane::backend
