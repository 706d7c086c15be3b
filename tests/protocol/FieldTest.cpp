/*
 * Checks how a field turns property values into bytes and bytes back into properties. A whole
 * field of one to four bytes is written big-endian and cut to its width. A one-byte field may
 * instead be built from subfields whose bit widths add up to eight, packed from the lowest bits up
 * and stored as properties named field.subfield. Reading refuses any read that would run past the
 * data and then leaves position and properties as they were, and the field list at the end keys
 * fields by name without regard to case.
 */
#include <functional>

#include <gtest/gtest.h>

#include "common/Exception.h"
#include "dwserver/protocol/ZevraField.h"
#include "dwserver/protocol/ZevraFieldList.h"
#include "dwserver/protocol/ZevraPropertyList.h"

using namespace Zevra;

namespace {

// One byte of 5 and 3 bits, as "Flags.Low" and "Flags.High".
ZevraField FiveThree()
{
    // Low is listed first and takes bits 0 to 4, and High takes bits 5 to 7.
    return ZevraField("Flags", {std::make_shared<ZevraSubfield>("Flags", "Low", 5), std::make_shared<ZevraSubfield>("Flags", "High", 3)});
}

TEST(Field, WholeFieldIsBigEndianAndCutToItsWidth)
{
    const ZevraField field("Word", 2);
    const struct {
        int value;
        const char* bytes;
    } cases[] = {{0x1234, "12 34"}, {0x123456, "34 56"}, {-1, "FF FF"}, {0, "00 00"}};
    for (const auto& c : cases) {
        ZevraPropertyList values;
        values.Value("Word", c.value);
        ByteArray out;
        EXPECT_TRUE(field.ToByteArray(values, out));
        EXPECT_EQ(c.bytes, out.ToString());
    }
    ByteArray out;
    // With no value for Word, nothing is written and false is returned.
    EXPECT_FALSE(field.ToByteArray(ZevraPropertyList(), out));
    EXPECT_TRUE(out.Empty());
}

TEST(Field, SubfieldsFillTheByteFromTheLowestBits)
{
    const ZevraField field = FiveThree();
    ZevraPropertyList values;
    // High alone gives 7 shifted past the five Low bits, 0xE0, so an unset subfield counts as zero
    // when writing.
    values.Value("Flags.High", 7);
    ByteArray out;
    EXPECT_TRUE(field.ToByteArray(values, out));
    EXPECT_EQ("E0", out.ToString());

    values.Value("Flags.Low", 5);
    // Low 5 in bits 0 to 4 and High 7 in bits 5 to 7 assemble to 0xE5.
    EXPECT_EQ(0xE5, field.ToInt(values));
    // The whole field's own value wins over its subfields.
    values.Value("Flags", 0x11);
    EXPECT_EQ(0x11, field.ToInt(values));

    // With neither the field nor any subfield set, writing returns false and ToInt throws
    // KeyNotFoundException naming the field.
    ByteArray none;
    EXPECT_FALSE(field.ToByteArray(ZevraPropertyList(), none));
    EXPECT_TRUE(none.Empty());
    try {
        field.ToInt(ZevraPropertyList());
        FAIL();
    } catch (const KeyNotFoundException& e) {
        EXPECT_EQ("Key 'Flags' not found.", e.Message());
    }
}

TEST(Field, ReadsBytesIntoPropertiesAndAdvances)
{
    // The three bytes are read as one subfield byte and then a two-byte word, and position is the
    // index of the next unread byte.
    const ByteArray data(std::string("E5 12 34"));
    ZevraPropertyList values;
    int position = 0;
    // Reading E5 stores only the subfield properties, Low = 0xE5 & 0x1F = 5 and High = 0xE5 >> 5 =
    // 7, never the field's own name.
    EXPECT_TRUE(FiveThree().ToProperties(data, &position, values));
    EXPECT_EQ(1, position);
    EXPECT_EQ(5, values.Value("Flags.Low"));
    EXPECT_EQ(7, values.Value("Flags.High"));
    EXPECT_FALSE(values.ContainsKey("Flags"));

    EXPECT_TRUE(ZevraField("Word", 2).ToProperties(data, &position, values));
    EXPECT_EQ(3, position);
    EXPECT_EQ(0x1234, values.Value("Word"));
}

TEST(Field, ReadingRefusesMissingBytesWithoutChanges)
{
    const ByteArray data(std::string("01 02"));
    const ZevraField field("Address", 3);
    // Two bytes of data cannot feed a three-byte field from any start, whether negative, zero, at
    // the end or past it, and each refusal leaves position and values untouched.
    for (int start : {-1, 0, 2, 5}) {
        ZevraPropertyList values;
        int position = start;
        EXPECT_FALSE(field.ToProperties(data, &position, values)) << start;
        EXPECT_EQ(start, position);
        EXPECT_TRUE(values.Empty());
    }
    ZevraPropertyList values;
    // A null position pointer is refused as well.
    EXPECT_FALSE(field.ToProperties(data, nullptr, values));
}

TEST(Field, StoresAKnownValueUnderAName)
{
    ZevraPropertyList values;
    // A known value is split under the given name instead of Flags, and ToString(0) lists High
    // before Low rather than in subfield order.
    FiveThree().ToProperties(0xE5, values, "Mode");
    EXPECT_EQ("Mode.High=7 Mode.Low=5", values.ToString(0));
    // Without a name, the field's own name is used.
    ZevraField("Word", 2).ToProperties(0x42, values);
    EXPECT_EQ(0x42, values.Value("Word"));
}

TEST(Field, ConstructionRules)
{
    // Each case must throw ArgumentException with the exact message: a field takes 1 to 4 bytes,
    // subfields must add up to 8 bits, 0 and 9 bits are refused for a subfield, and an empty name
    // counts as null.
    const struct {
        std::function<void()> make;
        const char* message;
    } cases[] = {
        {[] { ZevraField("", 1); }, "Argument value 'name' cannot be null."},
        {[] { ZevraField("X", 0); }, "Argument 'bytes' was out of the range of valid values. Bytes must be between 1 and 4"},
        {[] { ZevraField("X", 5); }, "Argument 'bytes' was out of the range of valid values. Bytes must be between 1 and 4"},
        {[] { ZevraField("X", {std::make_shared<ZevraSubfield>("X", "A", 7)}); },
         "Argument 'subfields' was out of the range of valid values. Combined size of subfields must equal 8 (one byte)"},
        {[] { ZevraSubfield("", "A", 1); }, "Argument value 'fieldName' cannot be null."},
        {[] { ZevraSubfield("X", "", 1); }, "Argument value 'name' cannot be null."},
        {[] { ZevraSubfield("X", "A", 9); }, "Argument 'bits' was out of the range of valid values."},
        {[] { ZevraSubfield("X", "A", 0); }, "Argument 'bits' was out of the range of valid values."},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(i);
        try {
            cases[i].make();
            FAIL() << "no exception";
        } catch (const ArgumentException& e) {
            EXPECT_EQ(cases[i].message, e.Message());
        }
    }
    EXPECT_EQ("MessageFlags.Ack", ZevraSubfield("MessageFlags", "Ack", 1).FullName());
    // A field built from subfields is one byte wide.
    EXPECT_EQ(1, FiveThree().Bytes());
}

TEST(FieldList, LooksUpWithoutRegardToCase)
{
    ZevraFieldList fields;
    fields.Add(std::make_shared<ZevraField>("FromAddress", 3));
    EXPECT_TRUE(fields.ContainsKey("fromaddress"));
    EXPECT_EQ(3, fields.Field("FROMADDRESS").Bytes());
    // fromAddress replaces FromAddress because keys ignore case, so the count stays 1 and the
    // later width of 2 wins.
    fields.Add(std::make_shared<ZevraField>("fromAddress", 2));
    EXPECT_EQ(1, fields.Count());
    EXPECT_EQ(2, fields.Field("FromAddress").Bytes());
    try {
        fields.Field("Cmd1");
        FAIL();
    } catch (const KeyNotFoundException& e) {
        EXPECT_EQ("Key 'Cmd1' not found.", e.Message());
    }
    // Null() gives a list with no fields.
    EXPECT_EQ(0, ZevraFieldList::Null().Count());
}

}
