#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/iless.h"

namespace {

// The order must stay the plain letter-folded byte order at every length: equal
// stretches are skipped eight bytes at a time, so the cases put the first difference
// before, on and after such a stretch, and in letter case only.
TEST(IlessTest, OrdersByFoldedBytesAtAnyLength)
{
    const struct {
        const char* a;
        const char* b;
        int order;  // <0: a before b, 0: one key, >0: b before a
    } cases[] = {
        {"", "", 0},
        {"", "a", -1},
        {"abc", "ABC", 0},
        {"abc", "abd", -1},
        {"Device.Checksum", "DEVICE.CHECKSUM", 0},
        {"Device.Checksum", "device.checksuN", -1},
        {"MessageFlags.Ack", "MessageFlags.Broadcast", -1},
        {"MessageFlags", "MessageFlags.Ack", -1},
        {"Device.A", "Device.B", -1},
        {"Device.a", "Device.B", -1},            // folded: a < b, where the bytes say 'a' > 'B'
        {"Device.Z", "device.a", 1},
        {"ABCDEFGH[", "abcdefgh_", -1},          // no letters: compared as they stand
        {"0123456789abcdefX", "0123456789ABCDEFy", -1},
        {"0123456789ABCDEFz", "0123456789abcdefY", 1},
        {"\xE9t\xE9", "\xC9T\xC9", 1},          // only ASCII letters fold
    };
    const iless less;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(c.order < 0, less(c.a, c.b));
        EXPECT_EQ(c.order > 0, less(c.b, c.a));
        EXPECT_EQ(c.order == 0, iequals(c.a, c.b));
    }
}

}
