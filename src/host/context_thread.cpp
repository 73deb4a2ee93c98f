/*
 * Runs build_app_context on a thread with an 8 MiB stack and waits for it, so callers see a plain
 * blocking call. The result travels through a ContextJob on the caller's stack.
 */
#include "context_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace quorvane {
namespace {

// The failure message below spells out this size, so change both together.
constexpr size_t kContextStackBytes = 8 * 1024 * 1024;

struct ContextJob {
    std::optional<AppContext> context;
};

void* buildContext(void* argument) {
    auto* job = static_cast<ContextJob*>(argument);
    // An exception that left a thread's start function would end the process through
    // std::terminate; an empty context reports the failure to the caller instead.
    try {
        job->context = build_app_context();
    } catch (const std::exception&) {
        job->context.reset();
    }
    return nullptr;
}

// Owns a pthread attribute object for the length of one spawn.
class ThreadAttributes {
public:
    ThreadAttributes() { valid_ = pthread_attr_init(&attributes_) == 0; }
    ~ThreadAttributes() {
        if (valid_) pthread_attr_destroy(&attributes_);
    }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;

    bool setStackSize(size_t bytes) { return valid_ && pthread_attr_setstacksize(&attributes_, bytes) == 0; }
    pthread_attr_t* get() { return &attributes_; }

private:
    pthread_attr_t attributes_{};
    bool valid_ = false;
};

}  // namespace

AppContext buildContextOnOwnThread() {
    ContextJob job;
    ThreadAttributes attributes;
    pthread_t thread{};
    if (!attributes.setStackSize(kContextStackBytes) ||
        pthread_create(&thread, attributes.get(), buildContext, &job) != 0) {
        std::fputs("fatal: unable to create thread with 8MiB stack\n", stderr);
        std::abort();
    }
    pthread_setname_np(thread, "app-context");
    // The join keeps job alive while the thread writes to it and makes that write visible to the
    // check that follows.
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::fputs("error: the generated application context failed during creation\n", stderr);
        std::exit(101);
    }
    return *job.context;
}

}  // namespace quorvane
