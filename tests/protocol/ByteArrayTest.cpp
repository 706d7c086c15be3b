#include <functional>

#include <gtest/gtest.h>

#include "common/Exception.h"
#include "dwserver/protocol/ByteArray.h"

namespace {

TEST(ByteArrayText, ParsesSpacedAndPackedForms)
{
    const struct {
        const char* text;
        const char* bytes;  // compact ToString of the result
    } cases[] = {
        {"02 62 1A", "02621A"}, {"02621A", "02621A"}, {"2 62", "0262"},  {"0262", "0262"},
        {"026", "02"},          {"0", ""},            {"ff  0A\t1", "FF0A01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.bytes, ByteArray(std::string(c.text)).ToString(1));
    }
}

TEST(ByteArrayText, RefusesWhatIsNotAByte)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "Value '' is not a valid hexidecimal byte number."},
        {"0G", "Value '0G' is not a valid hexidecimal byte number."},
        {"02 123", "Value '123' is not a valid hexidecimal byte number."},
        {"02 xy", "Value 'xy' is not a valid hexidecimal byte number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ByteArray bytes{std::string(c.text)};
            FAIL() << "no exception";
        } catch (const FormatException& e) {
            EXPECT_EQ(c.message, e.Message());
        }
    }
    // The quoted token is cut to 32 characters.
    try {
        ByteArray bytes{std::string(40, 'Z')};
        FAIL() << "no exception";
    } catch (const FormatException& e) {
        EXPECT_EQ("Value 'ZZ' is not a valid hexidecimal byte number.", e.Message());
    }
    try {
        ByteArray bytes{"01 " + std::string(40, 'Z')};
        FAIL() << "no exception";
    } catch (const FormatException& e) {
        EXPECT_EQ("Value '" + std::string(32, 'Z') + "' is not a valid hexidecimal byte number.", e.Message());
    }
}

TEST(ByteArrayText, FormatsSpacedOrCompact)
{
    const ByteArray bytes(std::string("02 62"));
    EXPECT_EQ("02 62", bytes.ToString(0));
    EXPECT_EQ("0262", bytes.ToString(1));
    EXPECT_EQ("", ByteArray().ToString(0));
}

TEST(ByteArrayValues, AddKeepsTheLowEightBits)
{
    ByteArray bytes;
    bytes.Add(256);
    bytes.Add(-1);
    bytes.Add(0x1234);
    EXPECT_EQ("00 FF 34", bytes.ToString());
    EXPECT_EQ(0xFF, bytes[1]);  // reading never yields a negative byte
    bytes.Value(0, 0x1AB);
    EXPECT_EQ(0xAB, bytes.Value(0));
    EXPECT_EQ(0x7F, ByteArray(0x37F)[0]);
}

TEST(ByteArrayValues, ToIntIsBigEndianUpToFourBytes)
{
    EXPECT_EQ(258, ByteArray(std::string("01 02")).ToInt());
    EXPECT_EQ(-1, ByteArray(std::string("FF FF FF FF")).ToInt());
    try {
        ByteArray(std::string("01 02 03 04 05")).ToInt();
        FAIL();
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ("Byte array must be of size 4 or less to be converted to an integer.", e.Message());
    }
    try {
        ByteArray().ToInt();
        FAIL();
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ("Byte array must not be empty to be converted to an integer.", e.Message());
    }
}

TEST(ByteArrayValues, IndexOutsideTheArrayThrows)
{
    ByteArray bytes(std::string("01 02"));
    EXPECT_THROW(bytes[2], ArgumentOutOfRangeException);
    EXPECT_THROW(bytes.Value(-1), ArgumentOutOfRangeException);
    try {
        bytes.Value(2, 5);
        FAIL();
    } catch (const ArgumentOutOfRangeException& e) {
        EXPECT_EQ("Argument was out of the range of valid values.", e.Message());
    }
    EXPECT_THROW(bytes.Data(2), ArgumentOutOfRangeException);
    EXPECT_EQ(2, *bytes.Data(1));
}

TEST(ByteArrayConstruction, SlicesAndTheirBounds)
{
    const char raw[] = {1, 2, 3, 4};
    EXPECT_EQ("01 02", ByteArray(raw, 2).ToString());
    EXPECT_EQ("02 03", ByteArray(raw, 1, 3).ToString());
    EXPECT_TRUE(ByteArray(raw, 3, 1).Empty());

    const ByteArray source(raw, 4);
    EXPECT_EQ("03 04", ByteArray(source, 2).ToString());
    EXPECT_EQ("02 03", ByteArray(source, 1, 2).ToString());

    const struct {
        std::function<void()> make;
        const char* message;
    } errors[] = {
        {[&] { ByteArray(nullptr, 1); }, "Argument value 'data' cannot be null."},
        {[&] { ByteArray(raw, -1); }, "Argument 'count' was out of the range of valid values."},
        {[&] { ByteArray(raw, -1, 2); }, "Argument 'offset' was out of the range of valid values."},
        {[&] { ByteArray(raw, 0, -2); }, "Argument 'count' was out of the range of valid values."},
        {[&] { ByteArray(source, 4); }, "Argument 'offset' was out of the range of valid values."},
        {[&] { ByteArray(ByteArray(), 0); }, "Argument 'offset' was out of the range of valid values."},
        {[&] { ByteArray(source, 1, 4); }, "Argument 'count' was out of the range of valid values."},
        {[&] { ByteArray(source, 0, -1); }, "Argument 'count' was out of the range of valid values."},
    };
    for (size_t i = 0; i < sizeof errors / sizeof errors[0]; ++i) {
        SCOPED_TRACE(i);
        try {
            errors[i].make();
            FAIL() << "no exception";
        } catch (const ArgumentException& e) {
            EXPECT_EQ(errors[i].message, e.Message());
        }
    }
}

TEST(ByteArrayEditing, AppendReplaceResizeAndAddRange)
{
    ByteArray bytes(std::string("01"));
    bytes.AddRange("0a ff");
    bytes.Append(bytes);
    EXPECT_EQ("01 0A FF 01 0A FF", bytes.ToString());
    bytes.Resize(8);
    EXPECT_EQ("01 0A FF 01 0A FF 00 00", bytes.ToString());
    bytes.Resize(1);
    EXPECT_EQ("01", bytes.ToString());
    bytes.Replace(ByteArray(std::string("77")));
    EXPECT_EQ("77", bytes.ToString());
    bytes.Clear();
    EXPECT_TRUE(bytes.Empty());
    EXPECT_THROW(bytes.AddRange(nullptr, 1), ArgumentNullException);
    EXPECT_THROW(bytes.AddRange("1 xyz"), FormatException);
}

TEST(ByteArrayMatch, ComparesAPrefixAgainstDataFromStart)
{
    const ByteArray echo(std::string("62 1A 2B"));
    const ByteArray buffer(std::string("02 62 1A 2B 06"));
    EXPECT_TRUE(echo.Match(buffer, 1));
    EXPECT_FALSE(echo.Match(buffer, 0));
    EXPECT_TRUE(echo.Match(buffer, 1, 2));
    EXPECT_FALSE(echo.Match(buffer, 3));        // fewer bytes left than the echo has
    EXPECT_FALSE(echo.Match(buffer, -1));
    EXPECT_FALSE(echo.Match(buffer, 1, -2));
    EXPECT_FALSE(echo.Match(buffer, 1, 4));     // the echo is shorter than the count
    EXPECT_FALSE(echo.Match(buffer, 9));
    EXPECT_TRUE(echo.Equals(ByteArray(std::string("621A2B"))));
    EXPECT_FALSE(echo.Equals(ByteArray(std::string("621A"))));
}

}
