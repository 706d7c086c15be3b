/*
 * Checks compare_versions and is_valid_version. compare_versions orders version strings by their
 * first four dot-separated pieces, reading each piece by value and ignoring leading zeros,
 * surrounding spaces and anything after its digits. Empty, missing or unreadable pieces count as
 * zero. is_valid_version accepts one to four plain decimal numbers joined by single dots, which is
 * what may name a directory.
 */
#include <gtest/gtest.h>

#include "updater/Versions.h"

namespace {
TEST(VersionsTest, ComparesTheFirstFourNumbers)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"1.0", "1.0.0.1", -1},
        {"2.10", "2.9", 1},
        {"1.0.0.0.5", "1.0.0.0.9", 0},
        {"1.2.3.4.9", "1.2.3.4", 0},
        {"1", "1.0.0.0", 0},
        {"", "0.0", 0},
        {"1.", "1", 0},
        {" 1 . 2 ", "1.2", 0},
        {"01.002", "1.2", 0},
        {"1.2b", "1.2", 0},
        {"1.x", "1.0", 0},
        {"1..2", "1.0.2", 0},
        {"3.0", "2.99.99.99", 1},
        {"1.0.0.9", "1.0.1", -1},
        // Pieces longer than any integer type still compare by value.
        {"1.99999999999999999999999", "1.99999999999999999999998", 1},
        {"1.100000000000000000000", "1.99999999999999999999", 1},
    };
    for (const auto& c : cases) {
        // order is -1, 0 or 1, and the swapped call must return its negation. The comparison
        // results agree whichever argument comes first.
        EXPECT_EQ(c.order, compare_versions(c.a, c.b)) << c.a << " vs " << c.b;
        EXPECT_EQ(-c.order, compare_versions(c.b, c.a)) << c.b << " vs " << c.a;
    }
}

TEST(VersionsTest, OnlyNumbersMayNameADirectory)
{
    // Every false case has an empty piece, a fifth piece, a sign, a space, a newline, a letter or
    // a slash.
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {"1.0", true}, {"1.0.0.1", true}, {"10.20.30.40", true},
        {"", false}, {"1.2.3.4.5", false}, {"1.", false}, {".1", false}, {"1..2", false},
        {"1.0 ", false}, {"1.0b", false}, {"..", false}, {"../../etc", false}, {"1/2", false},
        {"1.0\n", false}, {"-1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, is_valid_version(c.first)) << '"' << c.first << '"';
}
}
