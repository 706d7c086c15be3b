#include "common/fiber/BlockingCall.h"

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

#include "common/fiber/FiberScheduler.h"

namespace {
struct Outcome {
    std::atomic<bool> done{false};
    std::exception_ptr error;  // written before done is set
};
}

void BlockingCall::Run(std::function<void()> work) const
{
    if (!post_ || !FiberScheduler::OnFiber()) {
        work();
        return;
    }
    auto outcome = std::make_shared<Outcome>();
    // Detached: a cancelled wait must not hold the stop for as long as the work takes.
    // The thread owns the work and the outcome; it borrows only post_, which outlives
    // the loop's fibers.
    std::thread([outcome, work = std::move(work), post = post_] {
        try {
            work();
        } catch (...) {
            outcome->error = std::current_exception();
        }
        outcome->done = true;
        post([] {});
    }).detach();
    FiberScheduler::WaitUntil([outcome] { return outcome->done.load(); });
    if (outcome->error) std::rethrow_exception(outcome->error);
}
