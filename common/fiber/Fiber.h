#pragma once
// A stackful coroutine on the calling thread: Resume() runs its body until the body
// calls Suspend() or returns. The service loop runs every REST request and posted
// task on one, so a handler that waits for the power line gives the loop back
// instead of blocking it. Not thread-safe: a fiber is resumed only by the thread
// that created it.
#include <ucontext.h>

#include <cstddef>
#include <exception>
#include <functional>

class FiberStack;

class Fiber {
public:
    explicit Fiber(std::function<void()> body);
    // Destroying a fiber that is suspended mid-body skips its unwinding: cancel it first.
    ~Fiber();
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    // Runs the body until it suspends or ends. An exception that escapes the body
    // comes out here.
    void Resume();
    // From inside the body: returns to the Resume() that entered it.
    static void Suspend();
    // The fiber whose body is running on this thread; null outside any.
    static Fiber* Current();

    bool Finished() const { return finished_; }

private:
    static void Trampoline();
    void SwitchIn();
    void SwitchOut();

    std::function<void()> body_;
    FiberStack* stack_;  // owned; back to the pool when the fiber goes
    ucontext_t context_;
    ucontext_t caller_;
    Fiber* previous_ = nullptr;  // the fiber that resumed this one, for nesting
    std::exception_ptr error_;
    bool started_ = false;
    bool finished_ = false;

    // Sanitizer bookkeeping of the two stacks between switches.
    void* fakeStack_ = nullptr;
    const void* callerBottom_ = nullptr;
    std::size_t callerSize_ = 0;
    void* tsanFiber_ = nullptr;
    void* tsanCaller_ = nullptr;
};
