#pragma once
// Hands jobs to the service loop from threads that may outlive the service that
// started them (a mail being sent, a system command running when the hub stops):
// once the service closed, their jobs are dropped instead of reaching a host that
// may be gone.
#include <functional>
#include <memory>
#include <mutex>

#include "common/fiber/BlockingCall.h"

class IServiceHost;

class LoopPoster {
public:
    explicit LoopPoster(IServiceHost& host);

    // Any thread: runs job on the loop, unless closed.
    void Post(std::function<void()> job) const;
    // Called by the owning service's Close: later jobs are dropped.
    void Close();
    // For BlockingCall: the poster's state outlives this object.
    BlockingCall::Post AsPost() const;

private:
    struct State {
        std::mutex mutex;
        IServiceHost* host;  // guarded by mutex; null once closed
    };
    std::shared_ptr<State> state_;
};
