#pragma once
// Gives the heap's free pages back to the system once the service loop has been idle
// a while after work: a sync or a burst of requests frees far more than the hub keeps,
// and the allocator would hold on to it for good. Costs one wake-up after each burst,
// none while the hub stays idle, and nothing while it is busy. Loop thread only.
#include <chrono>
#include <functional>

class IdleTrim {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // trim defaults to handing the allocator's free pages back.
    explicit IdleTrim(std::chrono::milliseconds quiet, std::function<void()> trim = std::function<void()>());

    // The loop took a turn at now: trims when it was the wake-up asked for, else
    // waits for the quiet time again. Returns when to wake up next for it (max: never).
    TimePoint Turned(TimePoint now);

private:
    std::chrono::milliseconds quiet_;
    std::function<void()> trim_;
    TimePoint due_ = TimePoint::max();
};
