/*
 * Checks RangeSet, which parses a space-separated list of hexadecimal byte values and ranges and
 * answers InRange queries. Either end of a range may be left open, and an open end stops at the
 * byte limits. An empty or blank list accepts every value, a reversed range accepts none, and a
 * token that is not a byte raises FormatException naming that token.
 */
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "dwserver/protocol/RangeSet.h"

namespace {

TEST(RangeSet, ContainsTheWrittenRanges)
{
    // "10-" runs up to FF: 0x100 is outside it, so an open upper end stops at the largest byte.
    const RangeSet set("01 03-05 10-");
    for (int value : {0x01, 0x03, 0x04, 0x05, 0x10, 0x80, 0xFF}) EXPECT_TRUE(set.InRange(value)) << value;
    for (int value : {0x00, 0x02, 0x06, 0x0F, 0x100}) EXPECT_FALSE(set.InRange(value)) << value;

    // "-0a" has an open lower end starting at 0, and lowercase hex digits are accepted.
    const RangeSet low("-0a");
    EXPECT_TRUE(low.InRange(0));
    EXPECT_TRUE(low.InRange(0x0A));
    EXPECT_FALSE(low.InRange(0x0B));
}

TEST(RangeSet, EmptyContainsEverything)
{
    for (const char* text : {"", "   "}) {
        const RangeSet set(text);
        EXPECT_TRUE(set.Empty());
        EXPECT_TRUE(set.InRange(0));
        EXPECT_TRUE(set.InRange(-5));
        EXPECT_TRUE(set.InRange(0x1234));
    }
}

TEST(RangeSet, ReversedRangeContainsNothing)
{
    // The reversed range still makes the set non-empty, so it does not fall back to accepting
    // everything.
    const RangeSet set("05-03");
    EXPECT_FALSE(set.Empty());
    for (int value = 0; value < 0x100; ++value) EXPECT_FALSE(set.InRange(value));
}

TEST(RangeSet, RefusesTokensThatAreNotBytes)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"-", "Value '-' is not a valid hexidecimal byte number."},
        {"01 1FF", "Value '1FF' is not a valid hexidecimal byte number."},
        {"0x-", "Value '0x' is not a valid hexidecimal byte number."},
        {"1-2-3", "Value '2-3' is not a valid hexidecimal byte number."},
    };
    // In "1-2-3" only the first hyphen splits, so the upper part "2-3" is the token that fails to
    // parse.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            RangeSet set(c.text);
            FAIL();
        } catch (const FormatException& e) {
            EXPECT_EQ(c.message, e.Message());
        }
    }
}

}
