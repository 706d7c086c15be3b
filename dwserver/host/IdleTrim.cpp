/*
 * Each turn restarts the quiet time, and a turn at or after the deadline trims and disarms.
 */
#include "dwserver/host/IdleTrim.h"

#include <malloc.h>

IdleTrim::IdleTrim(std::chrono::milliseconds quiet, std::function<void()> trim)
    : quiet_(quiet), trim_(trim ? std::move(trim) : [] { malloc_trim(0); })
{
}

IdleTrim::TimePoint IdleTrim::Turned(TimePoint now)
{
    // Example: with quiet at 5 s, a turn at 10 s sets due to 15 s, and a turn at 15 s trims.
    if (now >= due_) {
        trim_();
        due_ = TimePoint::max();
    } else {
        due_ = now + quiet_;
    }
    return due_;
}
