/*
 * Keeps each started job as a fiber plus the predicate it waits on. Start and ResumeReady enter a
 * job through Run, which sets the thread-local currentJob so the static WaitUntil and AcquireLine
 * can find the running job. WaitUntil stores its predicate and suspends, handing control back to
 * Run, and Finish drops the job once its fiber ends. The modem line is one owner pointer plus a
 * FIFO queue of jobs asking for it.
 */
#include "common/ErrorText.h"
#include "common/fiber/FiberScheduler.h"

#include <algorithm>

#include "common/Exception.h"
#include "common/Log.h"
#include "common/fiber/Fiber.h"

struct FiberScheduler::Job {
    FiberScheduler& scheduler;
    std::unique_ptr<Fiber> fiber;
    std::function<bool()> ready;  // set while the job waits
    bool cancelled = false;
};

namespace {
thread_local FiberScheduler* threadScheduler = nullptr;
thread_local FiberScheduler::Job* currentJob = nullptr;
}

// Schedulers on one thread nest: each remembers the one before it, and the destructor restores
// that one only while this is still the innermost.
FiberScheduler::FiberScheduler() : previous_(threadScheduler) { threadScheduler = this; }

FiberScheduler::~FiberScheduler()
{
    if (threadScheduler == this) threadScheduler = previous_;
}

void FiberScheduler::Start(std::function<void()> job)
{
    // List elements never move, so the reference to the new job stays valid while its fiber is
    // built and run.
    jobs_.push_back(std::make_unique<Job>(Job{*this, nullptr, nullptr, false}));
    Job& started = *jobs_.back();
    started.fiber = std::make_unique<Fiber>([body = std::move(job)] {
        // A failing job (a request, a rule's action) must not cost the others their turn.
        try {
            body();
        } catch (...) {
            Log::Write(Log::Error, "ERROR: " + CurrentErrorText());
        }
    });
    Run(started);
}

void FiberScheduler::Run(Job& job)
{
    // Saved and restored so a job that starts another job gets its own currentJob back.
    Job* outer = currentJob;
    currentJob = &job;
    job.ready = nullptr;
    job.fiber->Resume();
    currentJob = outer;
    // Finish destroys the job and its fiber, so nothing may touch job after this call.
    if (job.fiber->Finished()) Finish(job);
}

void FiberScheduler::Finish(Job& job)
{
    if (lineOwner_ == &job) lineOwner_ = nullptr;
    lineQueue_.erase(std::remove(lineQueue_.begin(), lineQueue_.end(), &job), lineQueue_.end());
    jobs_.remove_if([&](const std::unique_ptr<Job>& entry) { return entry.get() == &job; });
}

bool FiberScheduler::ResumeReady()
{
    bool any = false;
    for (bool again = true; again;) {
        again = false;
        // A resumed job may start, finish or wake others: walk a snapshot.
        std::vector<Job*> waiting;
        for (auto& job : jobs_)
            if (job->ready) waiting.push_back(job.get());
        for (Job* job : waiting) {
            // An earlier Run in this pass may have finished and freed this job; its pointer is
            // only compared, not dereferenced, until it is found still listed.
            const bool present = std::any_of(jobs_.begin(), jobs_.end(),
                                             [&](const std::unique_ptr<Job>& entry) { return entry.get() == job; });
            if (!present || !job->ready || !job->ready()) continue;
            Run(*job);
            any = again = true;
        }
    }
    return any;
}

void FiberScheduler::CancelAll()
{
    // A job that catches the refusal and waits again is refused again; each pass
    // ends at least the jobs that gave up, and a stubborn one is left after a bound.
    for (int pass = 0; pass < 100 && !jobs_.empty(); ++pass) {
        std::vector<Job*> waiting;
        for (auto& job : jobs_) waiting.push_back(job.get());
        for (Job* job : waiting) {
            job->cancelled = true;
            Run(*job);
        }
    }
}

bool FiberScheduler::WaitUntil(std::function<bool()> ready)
{
    Job* job = currentJob;
    if (!job || Fiber::Current() != job->fiber.get()) return false;
    for (;;) {
        // Checked before ready(), so once CancelAll has marked a job even a wait already satisfied
        // is refused.
        if (job->cancelled) throw InvalidOperationException("The wait was cancelled: the hub is stopping.");
        if (ready()) return true;
        job->ready = ready;
        Fiber::Suspend();
        job->ready = nullptr;
    }
}

bool FiberScheduler::OnFiber()
{
    const Job* job = currentJob;
    return job && Fiber::Current() == job->fiber.get();
}

void FiberScheduler::AcquireLine()
{
    Job* job = currentJob;
    if (!job) return;
    FiberScheduler& scheduler = job->scheduler;
    if (scheduler.lineOwner_ == job) return;
    scheduler.lineQueue_.push_back(job);
    try {
        // The line goes to a waiter only when nobody owns it and that waiter heads the queue: with
        // A owning and B, C queued, C stays parked after A ends until B has taken the line.
        WaitUntil([&] { return scheduler.lineOwner_ == nullptr && scheduler.lineQueue_.front() == job; });
    } catch (...) {
        auto& queue = scheduler.lineQueue_;
        // A cancelled waiter leaves the queue, or its stale entry would block every job behind it.
        queue.erase(std::remove(queue.begin(), queue.end(), job), queue.end());
        throw;
    }
    scheduler.lineQueue_.pop_front();
    scheduler.lineOwner_ = job;
}

bool FiberScheduler::Busy()
{
    FiberScheduler* scheduler = threadScheduler;
    if (!scheduler) return false;
    if (scheduler->lineOwner_) return true;
    return std::any_of(scheduler->jobs_.begin(), scheduler->jobs_.end(),
                       [](const std::unique_ptr<Job>& job) { return job->ready != nullptr; });
}
