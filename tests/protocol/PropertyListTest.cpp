/*
 * Pins down how ZevraPropertyList and ZevraPropertyListArray behave through their public calls
 * alone. Keys match without regard to case but keep their first spelling, sort alphabetically and
 * are syntax-checked on each write. Constants refuse any different value, CopyFrom follows
 * overwrite and filter-pattern rules, and ToString formats numbers by key shape. Each test builds
 * fresh lists, so no state passes between tests. Exception messages are compared verbatim, so
 * changing their text breaks these expectations.
 */
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "dwserver/protocol/ZevraPropertyList.h"
#include "dwserver/protocol/ZevraPropertyListArray.h"

using namespace Zevra;

namespace {

TEST(PropertyListKeys, IgnoreCaseAndOrderAlphabetically)
{
    ZevraPropertyList list;
    // Four writes but only three distinct names: the write of 2 to CMD1 replaces cmd1's value
    // rather than adding a key. So Count is 3, and index order is Alpha, beta, cmd1 whatever the
    // insertion order.
    list.Value("cmd1", 1);
    list.Value("CMD1", 2);
    list.Value("Alpha", 3);
    list.Value("beta", 4);
    EXPECT_EQ(3, list.Count());
    EXPECT_EQ(2, list.Value("Cmd1"));
    EXPECT_EQ("Alpha", list.KeyAt(0));
    EXPECT_EQ("beta", list.KeyAt(1));
    EXPECT_EQ("cmd1", list.KeyAt(2));  // the first spelling stays
    EXPECT_EQ(4, list.ValueAt(1));
    // Index 3 is one past the end and -1 is below the start; both positional getters throw
    // ArgumentOutOfRangeException instead of returning a value.
    EXPECT_THROW(list.KeyAt(3), ArgumentOutOfRangeException);
    EXPECT_THROW(list.ValueAt(-1), ArgumentOutOfRangeException);
}

// A leading digit, a leading dot, a hyphen, a space and the empty key are each refused by both
// Value and DefineValue. A leading underscore, inner dots and later digits pass, as the last two
// writes show.
TEST(PropertyListKeys, ValidatesTheKeySyntax)
{
    for (const char* key : {"1abc", "a-b", "", ".x", "a b"}) {
        SCOPED_TRACE(key);
        ZevraPropertyList list;
        try {
            list.Value(key, 1);
            FAIL();
        } catch (const InvalidKeyException& e) {
            // The message is compared character for character with the key quoted inside it.
            EXPECT_EQ("Speciifed value '" + std::string(key) + "' is not a valid key.", e.Message());
        }
        EXPECT_THROW(list.DefineValue(key, 1, false), InvalidKeyException);
    }
    ZevraPropertyList list;
    list.Value("_x.y", 1);
    list.Value("Device.Link_2", 1);
    EXPECT_EQ(2, list.Count());
}

TEST(PropertyListKeys, AbsentAndDuplicateKeys)
{
    ZevraPropertyList list;
    list.DefineValue("A", 1, false);
    try {
        // Unlike Value, which overwrites, DefineValue refuses a second definition of a key, even
        // one that differs only in case.
        list.DefineValue("a", 2, false);
        FAIL();
    } catch (const KeyAlreadyExistsException& e) {
        EXPECT_EQ("Key 'a' already exists.", e.Message());
    }
    try {
        list.Value("Missing");
        FAIL();
    } catch (const KeyNotFoundException& e) {
        EXPECT_EQ("Key 'Missing' not found.", e.Message());
    }
    // Reading or asking about a missing key throws, while the Contains queries answer false
    // instead.
    EXPECT_THROW(list.Constant("Missing"), KeyNotFoundException);
    EXPECT_FALSE(list.ContainsKey(""));
    // ContainsKeys takes a space-separated list and needs every name present. "a A" names the same
    // key twice and passes, "A B" fails on B, and an empty list gives false rather than true.
    EXPECT_TRUE(list.ContainsKeys("a A"));
    EXPECT_FALSE(list.ContainsKeys("A B"));
    EXPECT_FALSE(list.ContainsKeys(""));
}

TEST(PropertyListConstants, CannotBeChanged)
{
    ZevraPropertyList list;
    list.DefineValue("Device.Checksum", 1, true);
    try {
        list.Value("Device.Checksum", 0);
        FAIL();
    } catch (const ReadOnlyPropertyException& e) {
        EXPECT_EQ("Read-only property 'Device.Checksum' cannot be modified.", e.Message());
    }
    // The positional setter refuses the write as well, with a message that carries no key name.
    try {
        list.ValueAt(0, 0);
        FAIL();
    } catch (const ReadOnlyPropertyException& e) {
        EXPECT_EQ("Read-only property cannot be modified.", e.Message());
    }
    EXPECT_EQ(1, list.Value("Device.Checksum"));
    EXPECT_TRUE(list.Constant("device.checksum"));

    ZevraPropertyList other;
    other.Value("Device.Checksum", 0);
    // Even with overwrite set, CopyFrom leaves the constant at 1 instead of taking the 0 from
    // other, and does not throw.
    list.CopyFrom(other, true, "");
    EXPECT_EQ(1, list.Value("Device.Checksum"));
}

// A device's saved facts are loaded back over the constants of its type: writing the
// value a constant already has is no modification.
TEST(PropertyListConstants, SurviveCopySaveAndLoadAgain)
{
    ZevraPropertyList type;
    type.DefineValue("Device.Checksum", 1, true);
    type.DefineValue("Device.LinkMemorySize", 0x190, true);

    ZevraPropertyList device;
    device.CopyFrom(type, true, "");
    // Copy construction keeps the constant flag, as the next check confirms.
    ZevraPropertyList copy = device;
    EXPECT_TRUE(copy.Constant("Device.Checksum"));

    // Saved as plain numbers, loaded again with Value().
    for (const auto& entry : copy.AllItems()) device.Value(entry.first, entry.second.value);
    // Writing each constant back with the value it already holds raises no
    // ReadOnlyPropertyException and leaves the flag set.
    EXPECT_EQ(1, device.Value("Device.Checksum"));
    EXPECT_TRUE(device.Constant("Device.Checksum"));
    // Copying the same keys in again, first without overwrite and then with it, neither throws nor
    // adds keys: the two constants stay the only entries.
    device.CopyFrom(copy, false, "");
    device.CopyFrom(copy, true, "");
    EXPECT_EQ(2, device.Count());
}

TEST(PropertyListCopy, OverwriteAndFilterRules)
{
    ZevraPropertyList source;
    source.Value("Device.Checksum", 1);
    source.Value("Device.RampRate", 0x1C);
    source.Value("device.lower", 5);
    source.Value("OnLevel", 0xFF);

    ZevraPropertyList target;
    target.Value("OnLevel", 0x10);
    // Without overwrite only missing keys arrive. OnLevel keeps 0x10, and the three Device/device
    // keys are added, giving 4.
    target.CopyFrom(source, false, "");
    EXPECT_EQ(0x10, target.Value("OnLevel"));  // kept: no overwrite
    EXPECT_EQ(4, target.Count());

    ZevraPropertyList filtered;
    filtered.Value("Device.RampRate", 0);
    // The pattern Device.* catches Device.Checksum and Device.RampRate but not device.lower.
    // RampRate is overwritten from 0 to 0x1C.
    filtered.CopyFrom(source, true, "Device.*");
    EXPECT_EQ("Device.Checksum=1 Device.RampRate=1C", filtered.ToString(0));  // the filter respects case

    ZevraPropertyList two;
    // A filter may hold several space-separated patterns, and a leading * matches any prefix, so
    // *.Checksum catches Device.Checksum.
    two.CopyFrom(source, true, "OnLevel *.Checksum");
    EXPECT_EQ("Device.Checksum=1 OnLevel=FF", two.ToString(0));

    ZevraPropertyList constant;
    constant.DefineValue("Flag", 1, true);
    ZevraPropertyList copied;
    copied.CopyFrom(constant, true, "");
    EXPECT_TRUE(copied.Constant("Flag"));  // the flag travels with the value
}

TEST(PropertyListFields, ContainsFieldFilterAndContainsProperties)
{
    ZevraPropertyList list;
    list.Value("MessageFlags", 0x0F);
    // ContainsField asks whether some key continues the name with a dot; the bare key MessageFlags
    // alone is not enough.
    EXPECT_FALSE(list.ContainsField("MessageFlags"));
    list.Value("MessageFlags.Ack", 1);
    list.Value("Cmd1", 0x11);
    EXPECT_TRUE(list.ContainsField("MessageFlags"));
    EXPECT_FALSE(list.ContainsField("messageflags"));  // the prefix test respects case
    // "Message" is a prefix of MessageFlags.Ack but is not followed by a dot there, so it names no
    // field.
    EXPECT_FALSE(list.ContainsField("Message"));

    ZevraPropertyList subset;
    subset.Value("cmd1", 0x11);
    subset.Value("Other", 3);
    // cmd1 matches Cmd1 with the same value, and Other, which list lacks, is not held against it.
    // Only a differing value, like MessageFlags.Ack=0 below, makes the answer false.
    EXPECT_TRUE(list.ContainsProperties(subset));
    subset.Value("MessageFlags.Ack", 0);
    EXPECT_FALSE(list.ContainsProperties(subset));

    // Filter keeps the named key and its dotted fields and drops Cmd1.
    list.Filter("MessageFlags");
    EXPECT_EQ("MessageFlags=0F MessageFlags.Ack=1", list.ToString(0));
    // Both remaining keys differ from "messageflags" in case, so this second Filter removes
    // everything.
    list.Filter("messageflags");  // names compare with regard to case
    EXPECT_TRUE(list.Empty());
}

TEST(PropertyListText, FormatsAddressesDottedAndPaddedNumbers)
{
    ZevraPropertyList list;
    list.Value("Cmd1", 0x11);
    list.Value("FromAddress", 0x1A2B3C);
    list.Value("MessageFlags.Ack", 1);
    list.Value("Count", 0x1234);
    // The address keys print as three dot-separated bytes. Other plain keys use uppercase hex
    // padded to an even digit count, so 0x11 gives 11 and 0x1234 gives 1234, while the dotted
    // MessageFlags.Ack shows a bare 1.
    EXPECT_EQ("Cmd1=11 Count=1234 FromAddress=1A.2B.3C MessageFlags.Ack=1", list.ToString(0));

    ZevraPropertyList lines;
    lines.Value("Cmd2", 5);
    lines.Value("LinkAddress", 0x0A0B0C);
    // At indent level 1 each pair sits on its own line behind two spaces, with no trailing
    // newline.
    EXPECT_EQ("  Cmd2=05\n  LinkAddress=0A.0B.0C", lines.ToString(1));

    // 0x12345 has five hex digits and is padded to six, and 0x1234567 is padded to eight. Negative
    // values print as their 32-bit two's complement. A dotted key gets no padding, so Dot.Sub
    // shows 12345.
    const struct {
        const char* key;
        int value;
        const char* text;
    } cases[] = {
        {"Big", 0x12345, "Big=012345"},      {"Bigger", 0x1234567, "Bigger=01234567"},
        {"Negative", -1, "Negative=FFFFFFFF"}, {"Dot.Sub", 0x12345, "Dot.Sub=12345"},
        {"Dot.Neg", -2, "Dot.Neg=FFFFFFFE"},
    };
    for (const auto& c : cases) {
        ZevraPropertyList one;
        one.Value(c.key, c.value);
        EXPECT_EQ(c.text, one.ToString(0));
    }
    // An empty list formats as the empty string, even with indentation.
    EXPECT_EQ("", ZevraPropertyList().ToString(1));
}

TEST(PropertyListMisc, DefineKeysAndNullObjects)
{
    ZevraPropertyList list;
    list.Value("A", 5);
    // DefineKeys sets each listed name to 0, including A, which held 5, and adds B.
    list.DefineKeys("A B");
    EXPECT_EQ("A=00 B=00", list.ToString(0));
    // An empty name list adds and changes nothing.
    list.DefineKeys("");
    EXPECT_EQ(2, list.Count());
    EXPECT_TRUE(ZevraPropertyList::Null().Empty());

    ZevraPropertyListArray array;
    // Next appends a fresh list and hands it back for filling, so the value written through it is
    // visible later at that index.
    array.Next().Value("X", 1);
    array.Next().Value("Y", 2);
    EXPECT_EQ(2, array.Count());
    EXPECT_EQ(2, array[1].Value("Y"));
    // Indexing past the end throws rather than growing the array.
    EXPECT_THROW(array[2], ArgumentOutOfRangeException);
    ZevraPropertyListArray copy;
    copy.Next();
    // CopyFrom replaces copy's single existing entry, so the count is 2, not 3.
    copy.CopyFrom(array);
    EXPECT_EQ(2, copy.Count());
    EXPECT_EQ(1, copy[0].Value("X"));
    EXPECT_EQ(0, ZevraPropertyListArray::Null().Count());
}

}
