#pragma once
// The one source of wall-clock time and of waiting. Tests install a manual clock
// so nothing in them waits for real time.
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <chrono>
#include <memory>
#include <mutex>

class IClock {
public:
    virtual ~IClock() = default;
    // Local wall-clock time.
    virtual boost::posix_time::ptime Now() = 0;
    // For time-outs: never jumps when the wall clock is set.
    virtual std::chrono::steady_clock::time_point Steady() = 0;
    virtual void Sleep(long milliseconds) = 0;
};

// The real clock: the local time of the machine and real sleeps.
class SystemClock : public IClock {
public:
    boost::posix_time::ptime Now() override;
    std::chrono::steady_clock::time_point Steady() override;
    void Sleep(long milliseconds) override;
};

// A clock that only moves when told to; Sleep moves it instead of waiting.
class ManualClock : public IClock {
public:
    explicit ManualClock(boost::posix_time::ptime start);
    boost::posix_time::ptime Now() override;
    // Moves with Advance and Sleep; Set changes only the wall-clock reading.
    std::chrono::steady_clock::time_point Steady() override;
    void Sleep(long milliseconds) override;
    void Advance(boost::posix_time::time_duration span);
    void Set(boost::posix_time::ptime now);

private:
    std::mutex mutex_;
    boost::posix_time::ptime now_;                 // guarded by mutex_
    std::chrono::steady_clock::time_point steady_;  // guarded by mutex_
};

namespace Clock {
boost::posix_time::ptime Now();
std::chrono::steady_clock::time_point Steady();
void Sleep(long milliseconds);
// Replaces the process clock; returns the previous one. Null restores the system clock.
std::shared_ptr<IClock> Install(std::shared_ptr<IClock> clock);
}
