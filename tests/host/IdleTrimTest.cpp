// The heap is given back once per quiet spell after work: never while turns keep
// coming, once when the asked-for wake-up comes, and not again until there was work.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dwserver/host/IdleTrim.h"

namespace {
using TimePoint = IdleTrim::TimePoint;
using std::chrono::milliseconds;

TimePoint At(long ms) { return TimePoint() + milliseconds(ms); }
}

TEST(IdleTrim, TrimsOnceAfterEachQuietSpell)
{
    // Turns at these times (ms); a trim is expected at the marked ones.
    const struct {
        long at;
        bool trims;
        long nextWake;  // -1: none asked
    } turns[] = {
        {0, false, 1000},     // work: wake up a second later
        {400, false, 1400},   // more work moves it on
        {900, false, 1900},
        {1900, true, -1},     // the asked-for wake-up: trimmed, nothing more asked
        {5000, false, 6000},  // work again after a long idle spell
        {6000, true, -1},
        {9000, false, 10000},
        {10500, true, -1},    // a wake-up later than asked trims all the same
    };
    int trims = 0;
    IdleTrim trim(milliseconds(1000), [&trims] { ++trims; });
    int expected = 0;
    for (const auto& turn : turns) {
        const TimePoint next = trim.Turned(At(turn.at));
        expected += turn.trims ? 1 : 0;
        EXPECT_EQ(expected, trims) << "turn at " << turn.at;
        EXPECT_EQ(turn.nextWake < 0 ? TimePoint::max() : At(turn.nextWake), next) << "turn at " << turn.at;
    }
}

TEST(IdleTrim, TheDefaultGivesTheAllocatorsFreePagesBack)
{
    IdleTrim trim(milliseconds(1));
    std::vector<std::string> garbage(1000, std::string(1000, 'x'));
    garbage.clear();
    garbage.shrink_to_fit();
    trim.Turned(At(0));
    EXPECT_EQ(TimePoint::max(), trim.Turned(At(1)));
}
