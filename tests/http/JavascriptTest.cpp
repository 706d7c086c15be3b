/*
 * Checks the Javascript helpers that render a setting as a JavaScript literal and parse booleans
 * and numbers back. FormatValue leaves bare integers, lower-case true and false, digit-and-dash
 * texts such as dates, and hex of one to eight digits; everything else is quoted and escaped.
 * ParseBool and ParseNumber throw FormatException with a fixed message naming the text, while
 * TryParseNumber reports the same failures as false.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Exception.h"
#include "dwserver/http/Javascript.h"

TEST(Javascript, FormatValueBareOrQuoted)
{
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"12", "12"},
        {"-5", "-5"},
        {"2015-06-01", "2015-06-01"},
        {"true", "true"},
        {"false", "false"},
        {"0x1F", "0x1F"},
        {"0XdeadBEEF", "0XdeadBEEF"},
        {"0x", "\"0x\""},
        {"0x123456789", "\"0x123456789\""},
        {"0x1G", "\"0x1G\""},
        {"True", "\"True\""},
        {"1.5", "\"1.5\""},
        {"", "\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash\nline", "\"back\\\\slash\\nline\""},
        {"zz\\", "\"zz\\\\\""},
        {std::string("ctl\x01\x7f"), "\"ctl\\u0001\\u007f\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"bad\xff", "\"bad\\u00ff\""},
    };
    for (const auto& row : rows) EXPECT_EQ(row.second, Javascript::FormatValue(row.first)) << row.first;
}

TEST(Javascript, ParseBoolIsExact)
{
    EXPECT_TRUE(Javascript::ParseBool("true"));
    EXPECT_FALSE(Javascript::ParseBool("false"));
    // Only the exact lower-case words parse; other case, digits, empty text and a trailing blank
    // all throw.
    for (const std::string text : {"True", "1", "", "false "}) {
        try {
            Javascript::ParseBool(text);
            ADD_FAILURE() << text;
        } catch (const FormatException& e) {
            EXPECT_EQ("Value '" + text + "' is not a valid JavaScript boolean value.", e.Message());
        }
    }
}

TEST(Javascript, ParseNumberReadsHexAndDecimal)
{
    // Hex is read as a 32-bit pattern, so 0xFFFFFFFF comes back as -1. Decimal reading stops at
    // the first byte that cannot continue the number, so "12-3" gives 12, and a lone "-" gives 0.
    const std::vector<std::pair<std::string, int>> good = {
        {"0x1F", 31}, {"0Xff", 255}, {"0xFFFFFFFF", -1}, {"42", 42}, {"-7", -7}, {"12-3", 12}, {"-", 0},
    };
    for (const auto& row : good) {
        int value = 0;
        EXPECT_TRUE(Javascript::TryParseNumber(row.first, value)) << row.first;
        EXPECT_EQ(row.second, value) << row.first;
        EXPECT_EQ(row.second, Javascript::ParseNumber(row.first)) << row.first;
    }
    // Refused: empty text, "0x" with no digits, nine hex digits, hex without the prefix, a decimal
    // point, a leading blank, and '#'.
    for (const std::string text : {"", "0x", "0x123456789", "1F", "1.5", " 1", "#12"}) {
        int value = 0;
        EXPECT_FALSE(Javascript::TryParseNumber(text, value)) << text;
        try {
            Javascript::ParseNumber(text);
            ADD_FAILURE() << text;
        } catch (const FormatException& e) {
            EXPECT_EQ("Value '" + text + "' is not a valid JavaScript number.", e.Message());
        }
    }
}
