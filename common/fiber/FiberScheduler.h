#pragma once
// The fibers of one thread's event loop: starts each job on a fiber, parks the
// fibers that wait, and resumes them when their wait is over. It also hands out the
// modem line: a job that sends device commands holds the line from its first command
// to its end, so the commands of one request (a link-table transfer, a group) reach
// the line together and jobs take the line in the order they asked for it.
//
// Everything runs on the thread that owns the scheduler; nothing here is locked.
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>

class Fiber;

class FiberScheduler {
public:
    // Registers itself as the scheduler of the calling thread.
    FiberScheduler();
    // Waiting fibers must have been cancelled (CancelAll) before.
    ~FiberScheduler();
    FiberScheduler(const FiberScheduler&) = delete;
    FiberScheduler& operator=(const FiberScheduler&) = delete;

    // Runs job on a new fiber until it first waits or ends. What the job throws is
    // the job's own business: it is caught, logged and dropped here.
    void Start(std::function<void()> job);
    // Resumes, oldest first, every waiting fiber whose wait is over, and those that
    // became ready meanwhile; true when any ran.
    bool ResumeReady();
    // Resumes every waiting fiber with its wait refused (WaitUntil throws), until none
    // is left; for shutting down.
    void CancelAll();

    // From a fiber of a scheduler: returns at once when ready() holds, else parks
    // the fiber until it does. InvalidOperationException when the wait was cancelled.
    // Outside any fiber: false at once, and the caller must drive the work itself.
    static bool WaitUntil(std::function<bool()> ready);
    // Whether the caller runs on a fiber of a scheduler, where it may wait.
    static bool OnFiber();
    // Takes the modem line for the rest of the current job, waiting for the jobs that
    // asked before. Outside any fiber nothing happens.
    static void AcquireLine();
    // True when the calling thread's scheduler has a waiting fiber or a line owner:
    // some job may still hold references into what the loop changes.
    static bool Busy();

    struct Job;  // one started job; defined in the source

private:
    void Run(Job& job);
    void Finish(Job& job);

    std::list<std::unique_ptr<Job>> jobs_;  // started and not yet finished, oldest first
    Job* lineOwner_ = nullptr;
    std::deque<Job*> lineQueue_;            // jobs waiting for the line, in order of asking
    FiberScheduler* previous_;              // the thread's scheduler before this one
};
