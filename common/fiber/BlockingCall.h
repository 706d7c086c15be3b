#pragma once
// Work that blocks its thread for long (a download, an external program) would hold
// the whole service loop. Called on a fiber, it runs on a thread of its own while the
// fiber gives the loop back; outside a fiber it runs in place.
#include <functional>

class BlockingCall {
public:
    // post: hands a job to the loop from any thread; the finished work posts an empty
    // one, so the loop turns and resumes the waiting fiber. Null: always in place.
    using Post = std::function<void(std::function<void()>)>;

    explicit BlockingCall(Post post) : post_(std::move(post)) {}

    // Returns when work has ended; what it throws is thrown here. When the hub stops
    // meanwhile, the wait is cancelled (InvalidOperationException) and the work
    // finishes on its own, touching nothing of the caller's.
    void Run(std::function<void()> work) const;

private:
    Post post_;
};
