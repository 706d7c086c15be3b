/*
 * Routes wall-clock readings, steady readings and sleeps through one process-wide IClock. The
 * clock sits in a mutex-guarded slot that Install swaps. Each Clock call fetches the current clock
 * afresh, so an installed ManualClock takes effect on the next call.
 */
#include "common/Clock.h"

#include <chrono>
#include <mutex>
#include <thread>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {
std::shared_ptr<IClock>& Slot()
{
    // Built on first use, so a call made during another file's static initialisation still finds a
    // clock.
    static std::shared_ptr<IClock> clock = std::make_shared<SystemClock>();
    return clock;
}
std::mutex slotMutex;  // guards Slot()

std::shared_ptr<IClock> Current()
{
    std::lock_guard<std::mutex> lock(slotMutex);
    // Returns a copy of the pointer, so the caller keeps that clock alive even if Install replaces
    // it meanwhile.
    return Slot();
}
}

boost::posix_time::ptime SystemClock::Now()
{
    return boost::posix_time::microsec_clock::local_time();
}

std::chrono::steady_clock::time_point SystemClock::Steady() { return std::chrono::steady_clock::now(); }

void SystemClock::Sleep(long milliseconds)
{
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The steady reading starts at the real steady time and from then on moves only with Advance and
// Sleep.
ManualClock::ManualClock(boost::posix_time::ptime start) : now_(start), steady_(std::chrono::steady_clock::now()) {}

std::chrono::steady_clock::time_point ManualClock::Steady()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return steady_;
}

boost::posix_time::ptime ManualClock::Now()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

void ManualClock::Sleep(long milliseconds)
{
    Advance(boost::posix_time::milliseconds(milliseconds > 0 ? milliseconds : 0));
    // Time moves at once; the yield still lets other threads waiting on this clock get to run.
    std::this_thread::yield();
}

void ManualClock::Advance(boost::posix_time::time_duration span)
{
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += span;
    steady_ += std::chrono::microseconds(span.total_microseconds());
}

void ManualClock::Set(boost::posix_time::ptime now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = now;
}

namespace Clock {
boost::posix_time::ptime Now() { return Current()->Now(); }
std::chrono::steady_clock::time_point Steady() { return Current()->Steady(); }
void Sleep(long milliseconds) { Current()->Sleep(milliseconds); }
std::shared_ptr<IClock> Install(std::shared_ptr<IClock> clock)
{
    std::lock_guard<std::mutex> lock(slotMutex);
    auto previous = Slot();
    Slot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
    return previous;
}
}
