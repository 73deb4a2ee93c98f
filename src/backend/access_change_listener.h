// Hears the database announce that a project's members or visibility changed ("project_access",
// with the project's id) on a connection and a thread of its own, and passes each project on.
// A connection lost and found again may have missed announcements: then everything is reviewed.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace quorvane::backend {

class AccessChangeListener {
public:
    struct Handlers {
        std::function<void(const std::string& projectId)> projectChanged;
        std::function<void()> anythingMayHaveChanged;
    };

    // Listening has begun when this returns; throws when the database cannot be reached.
    AccessChangeListener(std::string connectionString, Handlers handlers);
    ~AccessChangeListener();
    AccessChangeListener(const AccessChangeListener&) = delete;
    AccessChangeListener& operator=(const AccessChangeListener&) = delete;

private:
    class Receiver;
    struct Listening;

    std::unique_ptr<Listening> listen();
    void run(std::unique_ptr<Listening> listening);
    void waitForAnnouncements(Listening& listening);
    bool pause(int milliseconds);  // false once stopping

    std::string connectionString_;
    Handlers handlers_;
    int wake_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace quorvane::backend
