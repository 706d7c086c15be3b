// The hub's copy of a link table: records, searches, setting and freeing links, and
// filling the table from saved records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/Exception.h"
#include "dwserver/network/ZevraLinkTable.h"

using namespace Zevra;

namespace {
// In FindLink and FreeLinks, the Empty kind matches any kind, as the cases below show. SetLink
// refuses it as a link kind.
const auto Controller = ZevraDeviceLinkType::Controller;
const auto Responder = ZevraDeviceLinkType::Responder;
const auto AnyType = ZevraDeviceLinkType::Empty;

// A default table is unsized and refuses record operations, so every test table is built through
// Size.
ZevraLinkTable Sized(int size)
{
    ZevraLinkTable table;
    table.Size(size);
    return table;
}
}

// Each kind sets its own flag byte: E2 for a controller, A2 for a responder, 02 for an empty
// record. A value of 3 is no kind and throws ArgumentException. A default record is not the end of
// the table, while Null() is both the end and empty.
TEST(LinkRecordTest, KindSetsTheFlagByte)
{
    struct Case {
        ZevraDeviceLinkType type;
        int flags;
    } cases[] = {{Controller, 0xE2}, {Responder, 0xA2}, {AnyType, 0x02}};
    for (const auto& c : cases) {
        ZevraDeviceLinkRecord record;
        record.LinkType(c.type);
        EXPECT_EQ(c.flags, record.Flags());
        EXPECT_EQ(c.type, record.LinkType());
        EXPECT_FALSE(record.Eof());
    }
    ZevraDeviceLinkRecord record;
    EXPECT_THROW(record.LinkType(static_cast<ZevraDeviceLinkType>(3)), ArgumentException);
    EXPECT_TRUE(ZevraDeviceLinkRecord::Null().Eof());
    EXPECT_TRUE(ZevraDeviceLinkRecord::Null().Empty());
}

// Setting Data1 to 0 leaves Pending false, so 0 is already its value. Data2 changes and marks the
// record pending. Values outside 0..255 throw.
TEST(LinkRecordTest, DataMarksPendingOnlyWhenItChanges)
{
    ZevraDeviceLinkRecord record;
    record.Data1(0);
    EXPECT_FALSE(record.Pending());
    record.Data2(0x1C);
    EXPECT_TRUE(record.Pending());
    EXPECT_THROW(record.Data3(256), ArgumentOutOfRangeException);
    EXPECT_THROW(record.Data3(-1), ArgumentOutOfRangeException);
}

// Free clears the 0x80 bit (E2 becomes 62) and marks the record pending, but keeps address and
// group. Erase goes back to flags 02 with blank fields and does not mark the record pending.
TEST(LinkRecordTest, FreeKeepsTheFieldsAndEraseBlanksThem)
{
    ZevraDeviceLinkRecord record;
    record.LinkType(Controller);
    record.Address(0x1A2B3C);
    record.Group(3);
    record.Free();
    EXPECT_TRUE(record.Empty());
    EXPECT_TRUE(record.Pending());
    EXPECT_EQ(0x62, record.Flags());
    EXPECT_EQ(0x1A2B3C, record.Address());

    record.Pending(false);
    record.Erase();
    EXPECT_EQ(0x02, record.Flags());
    EXPECT_EQ(0, record.Address());
    EXPECT_EQ(0, record.Group());
    EXPECT_FALSE(record.Pending());
}

// Until the table is sized, every record operation throws with the identification message. Count
// and Empty answer without throwing: 0 and true.
TEST(LinkTableTest, UnsizedTableRefusesRecordOperations)
{
    ZevraLinkTable table;
    const std::string text = "Cannot perform operation until device has been identified.";
    int index = 0;
    try {
        table.SetLink(Controller, 1, 1, 0, 0, 0);
        FAIL();
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ(text, e.Message());
    }
    EXPECT_THROW(table.At(0), InvalidOperationException);
    EXPECT_THROW(table.FindLink(AnyType, -1, -1, index), InvalidOperationException);
    EXPECT_THROW(table.Full(), InvalidOperationException);
    EXPECT_THROW(table.NextAvailableLink(), InvalidOperationException);
    EXPECT_THROW(table.SetNextLink(AnyType, 0, 0, 0, 0, 0, 0, false), InvalidOperationException);
    EXPECT_EQ(0, table.Count());
    EXPECT_TRUE(table.Empty());
}

// A new link takes record 0 and is pending. Record 1 then reads as the end of the table, so the
// count is 1.
TEST(LinkTableTest, FirstLinkTakesRecordZero)
{
    ZevraLinkTable table = Sized(10);
    table.SetLink(Controller, 0x1A2B3C, 1, 3, 0, 0);
    EXPECT_EQ(1, table.Count());
    EXPECT_EQ(0xE2, table.At(0).Flags());
    EXPECT_TRUE(table.At(0).Pending());
    EXPECT_TRUE(table.At(1).Eof());
    EXPECT_FALSE(table.Empty());
}

// SetLink matches an existing link by kind, address and group and changes it in place. Identical
// data leaves Pending false; new data sets it. A difference in any one of the three keys makes a
// new record, so four records exist.
TEST(LinkTableTest, SettingTheSameLinkChangesItInPlace)
{
    ZevraLinkTable table = Sized(10);
    table.SetLink(Controller, 0x1A2B3C, 1, 3, 0, 0);
    table.At(0).Pending(false);

    table.SetLink(Controller, 0x1A2B3C, 1, 3, 0, 0);
    EXPECT_FALSE(table.At(0).Pending()) << "same data: nothing to write";
    table.SetLink(Controller, 0x1A2B3C, 1, 4, 5, 6);
    EXPECT_EQ(1, table.Count());
    EXPECT_EQ(4, table.At(0).Data1());
    EXPECT_EQ(6, table.At(0).Data3());
    EXPECT_TRUE(table.At(0).Pending());

    // Another kind, address or group is another record.
    table.SetLink(Responder, 0x1A2B3C, 1, 0, 0, 0);
    table.SetLink(Controller, 0x1A2B3D, 1, 0, 0, 0);
    table.SetLink(Controller, 0x1A2B3C, 2, 0, 0, 0);
    EXPECT_EQ(4, table.Count());
}

// Three identical responders are loaded as saved records. SetLink updates the first one and frees
// the other two, marking them pending so their erasure is written to the device too.
TEST(LinkTableTest, LaterDuplicatesAreFreedSoTheDeviceLosesThemToo)
{
    ZevraLinkTable table = Sized(5);
    for (int i = 0; i < 3; ++i) table.SetNextLink(Responder, 0, 0x112233, 1, 0xFF, 0, 0, false);
    table.SetLink(Responder, 0x112233, 1, 0x80, 0, 0);
    EXPECT_EQ(0x80, table.At(0).Data1());
    for (int i = 1; i < 3; ++i) {
        EXPECT_TRUE(table.At(i).Empty()) << i;
        EXPECT_TRUE(table.At(i).Pending()) << i;
    }
}

// After record 0 is freed and written blank, it still counts, because the count runs to the last
// used record. NextAvailableLink returns the free record 0 before the unused record 2. The new
// responder therefore lands at 0, and the count stays 2.
TEST(LinkTableTest, FreedRecordsAreReusedBeforeTheEnd)
{
    ZevraLinkTable table = Sized(4);
    table.SetLink(Controller, 0x000001, 1, 0, 0, 0);
    table.SetLink(Controller, 0x000002, 1, 0, 0, 0);
    table.At(0).Pending(false);
    table.At(1).Pending(false);
    table.FreeLinks(Controller, 0x000001, 1);
    table.At(0).Erase();  // written: free and blank
    table.At(0).Pending(false);
    EXPECT_EQ(2, table.Count()) << "a freed record still counts";
    EXPECT_EQ(0, table.NextAvailableLink());
    table.SetLink(Responder, 0x000003, 1, 0, 0, 0);
    EXPECT_EQ(0x000003, table.At(0).Address());
    EXPECT_EQ(2, table.Count());
}

// Record 0 is freed but its erasure is still pending. A new link skips it and takes record 2, past
// the end. Only when no other record is free (size 3, records 1 and 2 used) is record 0 reused.
TEST(LinkTableTest, ErasureStillToBeWrittenKeepsItsRecordWhileOthersAreFree)
{
    ZevraLinkTable table = Sized(3);
    table.SetNextLink(Responder, 0, 0x000001, 2, 0, 0, 0, false);
    table.SetNextLink(Responder, 0, 0x000002, 2, 0, 0, 0, false);
    table.FreeLinks(Responder, 0x000001, 2);
    table.SetLink(Responder, 0x000003, 1, 0, 0, 0);
    EXPECT_EQ(0x000003, table.At(2).Address());
    EXPECT_TRUE(table.At(0).Empty() && table.At(0).Pending()) << "the erasure is still to be written";
    table.SetLink(Responder, 0x000004, 1, 0, 0, 0);
    EXPECT_EQ(0x000004, table.At(0).Address()) << "taken last, when nothing else is free";
}

// Setting a freed link again before its erasure was written finds it by kind, address and group.
// It restores the link at index 0 with the new Data1 and keeps it pending, without taking another
// record.
TEST(LinkTableTest, LinkSetAgainBeforeItsErasureWasWrittenComesBackInPlace)
{
    ZevraLinkTable table = Sized(4);
    table.SetNextLink(Controller, 0, 0x000001, 1, 1, 0, 0, false);
    table.SetNextLink(Controller, 0, 0x000002, 1, 1, 0, 0, false);
    table.FreeLinks(Controller, 0x000001, 1);
    table.SetLink(Controller, 0x000001, 1, 7, 0, 0);
    EXPECT_EQ(2, table.Count());
    EXPECT_EQ(ZevraDeviceLinkType::Controller, table.At(0).LinkType());
    EXPECT_EQ(7, table.At(0).Data1());
    EXPECT_TRUE(table.At(0).Pending());
}

// With both records of a size-2 table used, a new link throws "Recordset is full.", while changing
// an existing link needs no free record and still works.
TEST(LinkTableTest, FullTableRefusesANewLink)
{
    ZevraLinkTable table = Sized(2);
    table.SetLink(Controller, 1, 1, 0, 0, 0);
    EXPECT_FALSE(table.Full());
    table.SetLink(Controller, 2, 1, 0, 0, 0);
    EXPECT_TRUE(table.Full());
    try {
        table.SetLink(Controller, 3, 1, 0, 0, 0);
        FAIL();
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ("Recordset is full.", e.Message());
    }
    table.SetLink(Controller, 2, 1, 9, 0, 0);  // an existing link still changes
    EXPECT_EQ(9, table.At(1).Data1());
}

// Each out-of-range argument throws an ArgumentException whose message names the parameter in
// quotes, and nothing is added. Addresses run from 1 to 0xFFFFFF, and group and data from 0 to
// 255. The Empty kind is refused. The last call shows that every upper bound is accepted.
TEST(LinkTableTest, SetLinkValidatesEveryArgument)
{
    struct Case {
        ZevraDeviceLinkType type;
        int address, group, data1, data2, data3;
        std::string parameter;
    } cases[] = {
        {AnyType, 1, 1, 0, 0, 0, "linkType"},
        {Controller, 0, 1, 0, 0, 0, "address"},
        {Controller, 0x1000000, 1, 0, 0, 0, "address"},
        {Controller, 1, 256, 0, 0, 0, "group"},
        {Controller, 1, -1, 0, 0, 0, "group"},
        {Controller, 1, 1, 256, 0, 0, "data1"},
        {Controller, 1, 1, 0, -1, 0, "data2"},
        {Controller, 1, 1, 0, 0, 300, "data3"},
    };
    for (const auto& c : cases) {
        ZevraLinkTable table = Sized(3);
        try {
            table.SetLink(c.type, c.address, c.group, c.data1, c.data2, c.data3);
            ADD_FAILURE() << c.parameter;
        } catch (const ArgumentException& e) {
            EXPECT_NE(std::string::npos, e.Message().find("'" + c.parameter + "'")) << e.Message();
        }
        EXPECT_EQ(0, table.Count()) << c.parameter;
    }
    ZevraLinkTable table = Sized(3);
    table.SetLink(Controller, 0xFFFFFF, 0xFF, 0xFF, 0xFF, 0xFF);
    EXPECT_EQ(1, table.Count());
}

// Records: 0 is controller 0x10/1, 1 is responder 0x10/1, 2 is a freed controller (flags 62), 3 is
// controller 0x20/2, 4 is flags 0, the end, and 5 is a controller past the end. FindLink searches
// from the given index and writes back the index it found; -1 matches any address or group.
TEST(LinkTableTest, FindSkipsFreeRecordsAndStopsAtTheEnd)
{
    ZevraLinkTable table = Sized(6);
    table.SetNextLink(Controller, 0, 0x10, 1, 0, 0, 0, false);
    table.SetNextLink(Responder, 0, 0x10, 1, 0, 0, 0, false);
    table.SetNextLink(Controller, 0x62, 0x20, 2, 0, 0, 0, false);  // freed
    table.SetNextLink(Controller, 0, 0x20, 2, 0, 0, 0, false);
    table.SetNextLink(AnyType, 0, 0, 0, 0, 0, 0, false);
    table.SetNextLink(Controller, 0xE2, 0x30, 3, 0, 0, 0, false);  // behind the end
    table.At(4).Flags(0);                                           // the end of the table

    struct Case {
        ZevraDeviceLinkType type;
        int address, group, start;
        bool found;
        int index;
    } cases[] = {
        {AnyType, -1, -1, 0, true, 0},
        {Responder, -1, -1, 0, true, 1},
        {Controller, 0x20, -1, 0, true, 3},
        {Controller, -1, 2, 0, true, 3},
        {AnyType, -1, -1, 1, true, 1},
        {Controller, -1, -1, 1, true, 3},
        {AnyType, 0x30, -1, 0, false, 0},
        {Responder, 0x20, 2, 0, false, 0},
    };
    // The search for controllers of address 0x20 skips the freed record 2 and returns 3. Record 5
    // is never found because the search stops at record 4, and responder 0x20/2 matches nothing.
    for (const auto& c : cases) {
        int index = c.start;
        EXPECT_EQ(c.found, table.FindLink(c.type, c.address, c.group, index)) << c.address << "/" << c.start;
        if (c.found) {
            EXPECT_EQ(c.index, index) << c.address;
        }
    }
    int index = 6;
    // A start index equal to the size, or below 0, throws. The count of 4 shows that the record
    // past the end is not counted.
    EXPECT_THROW(table.FindLink(AnyType, -1, -1, index), ArgumentException);
    index = -1;
    EXPECT_THROW(table.FindLink(AnyType, -1, -1, index), ArgumentException);
    EXPECT_EQ(4, table.Count());
}

// Each case works on its own copy of the same four records. Controllers of 0x10 in any group
// (records 0 and 2) are freed, but not the responder or address 0x20. With the Empty kind and
// group 1, both kinds at 0x10/1 are freed. The table is then pending but not empty, since record 2
// remains.
TEST(LinkTableTest, FreeLinksFreesEveryMatchOfTheKind)
{
    ZevraLinkTable table = Sized(6);
    table.SetNextLink(Controller, 0, 0x10, 1, 0, 0, 0, false);
    table.SetNextLink(Responder, 0, 0x10, 1, 0, 0, 0, false);
    table.SetNextLink(Controller, 0, 0x10, 2, 0, 0, 0, false);
    table.SetNextLink(Controller, 0, 0x20, 1, 0, 0, 0, false);

    ZevraLinkTable controllers = table;
    controllers.FreeLinks(Controller, 0x10, -1);
    EXPECT_TRUE(controllers.At(0).Empty());
    EXPECT_FALSE(controllers.At(1).Empty());
    EXPECT_TRUE(controllers.At(2).Empty());
    EXPECT_FALSE(controllers.At(3).Empty());

    ZevraLinkTable all = table;
    all.FreeLinks(AnyType, 0x10, 1);
    EXPECT_TRUE(all.At(0).Empty() && all.At(1).Empty());
    EXPECT_FALSE(all.At(2).Empty());
    EXPECT_TRUE(all.Pending());
    EXPECT_FALSE(all.Empty());
}

// SetNextLink loads saved records in order, including free ones, which keep their index. Flags 0
// derives the flag byte from the kind, and the last argument sets Pending. A fourth record in a
// size-3 table is refused. Sizing again restarts loading at record 0.
TEST(LinkTableTest, SetNextLinkKeepsEverySavedRecordAtItsIndex)
{
    ZevraLinkTable table = Sized(3);
    table.SetNextLink(Controller, 0xE2, 0x10, 1, 1, 0, 0, false);
    table.SetNextLink(AnyType, 0, 0, 0, 0, 0, 0, false);
    table.SetNextLink(Responder, 0, 0x20, 1, 0xFF, 0, 0, true);
    EXPECT_EQ(3, table.Count());
    EXPECT_EQ(0x02, table.At(1).Flags()) << "a free record holds its index";
    EXPECT_EQ(0xA2, table.At(2).Flags()) << "no flag byte: derived from the kind";
    EXPECT_TRUE(table.At(2).Pending());
    EXPECT_FALSE(table.At(0).Pending());
    try {
        table.SetNextLink(Controller, 0, 0x30, 1, 0, 0, 0, false);
        FAIL();
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ("Recordset is full.", e.Message());
    }
    table.Size(3);
    table.SetNextLink(Controller, 0, 0x30, 1, 0, 0, 0, false);
    EXPECT_EQ(0x30, table.At(0).Address()) << "sizing starts again at record 0";
}

// Unlike SetLink, SetNextLink accepts the Empty kind and address 0, but still refuses a kind of 3,
// flags above 255, addresses below 0 or above 0xFFFFFF, and group or data outside 0..255.
TEST(LinkTableTest, SetNextLinkValidatesEveryArgument)
{
    struct Case {
        int type, flags, address, group, data1, data2, data3;
        std::string parameter;
    } cases[] = {
        {3, 0, 1, 1, 0, 0, 0, "linkType"},      {1, 256, 1, 1, 0, 0, 0, "flags"},
        {1, 0, -1, 1, 0, 0, 0, "address"},      {1, 0, 0x1000000, 1, 0, 0, 0, "address"},
        {1, 0, 1, 256, 0, 0, 0, "group"},       {1, 0, 1, 1, 256, 0, 0, "data1"},
        {1, 0, 1, 1, 0, 256, 0, "data2"},       {1, 0, 1, 1, 0, 0, 256, "data3"},
    };
    for (const auto& c : cases) {
        ZevraLinkTable table = Sized(2);
        try {
            table.SetNextLink(static_cast<ZevraDeviceLinkType>(c.type), c.flags, c.address, c.group, c.data1, c.data2,
                              c.data3, false);
            ADD_FAILURE() << c.parameter;
        } catch (const ArgumentException& e) {
            EXPECT_NE(std::string::npos, e.Message().find("'" + c.parameter + "'")) << e.Message();
        }
    }
}

// A freed record still waiting for its erasure leaves the table empty but pending. Erasing the
// table drops the count to 0 and the pending state, but keeps the size.
TEST(LinkTableTest, EmptyAndPendingLookAtTheRightRecords)
{
    ZevraLinkTable table = Sized(4);
    EXPECT_TRUE(table.Empty());
    EXPECT_FALSE(table.Pending());
    table.SetNextLink(Controller, 0x62, 0x10, 1, 0, 0, 0, true);  // a pending erasure only
    EXPECT_TRUE(table.Empty());
    EXPECT_TRUE(table.Pending());
    table.Erase();
    EXPECT_EQ(0, table.Count());
    EXPECT_FALSE(table.Pending());
    EXPECT_EQ(4, table.Size());
}

// Pending() looks only at records that were ever written or handed out for writing;
// every way a record can become pending must still be seen, at the far end of a large
// table too, and through a record reference the caller kept across other changes.
TEST(LinkTableTest, PendingSeesEveryWayARecordBecomesPending)
{
    const int size = 400;
    const int last = size - 1;
    struct Case {
        const char* name;
        std::function<void(ZevraLinkTable&)> change;
    } cases[] = {
        {"SetLink", [](ZevraLinkTable& t) { t.SetLink(Responder, 0x10, 1, 1, 2, 3); }},
        {"FreeLinks of a written link",
         [](ZevraLinkTable& t) {
             t.SetNextLink(Controller, 0, 0x10, 1, 0, 0, 0, false);
             t.FreeLinks(Controller, 0x10, 1);
         }},
        {"SetNextLink pending", [](ZevraLinkTable& t) { t.SetNextLink(Responder, 0, 0x10, 1, 0, 0, 0, true); }},
        {"record at the end, marked", [&](ZevraLinkTable& t) { t.At(last).Pending(true); }},
        {"record at the end, data changed", [&](ZevraLinkTable& t) { t.At(last).Data2(9); }},
        {"record at the end, freed", [&](ZevraLinkTable& t) { t.At(last).Free(); }},
        {"reference kept across Erase",
         [&](ZevraLinkTable& t) {
             ZevraDeviceLinkRecord& kept = t.At(last);
             t.Erase();
             EXPECT_FALSE(t.Pending());
             kept.Pending(true);
         }},
        {"reference kept across a resize to the same size",
         [&](ZevraLinkTable& t) {
             ZevraDeviceLinkRecord& kept = t.At(last);
             t.Size(size);
             kept.Pending(true);
         }},
        {"reference kept across the assignment of a fresh table",
         [&](ZevraLinkTable& t) {
             ZevraDeviceLinkRecord& kept = t.At(last);
             t = Sized(size);
             kept.Pending(true);
         }},
        {"assigned from a table with a pending record",
         [&](ZevraLinkTable& t) {
             ZevraLinkTable other = Sized(size);
             other.At(last).Pending(true);
             t = other;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZevraLinkTable table = Sized(size);
        EXPECT_FALSE(table.Pending());
        c.change(table);
        EXPECT_TRUE(table.Pending());
    }
}

// Pending stays true until each changed record is marked done. Shrinking to 100 drops record 300,
// which was marked pending, so Pending turns false again. Record 99, inside the new size, counts
// again.
TEST(LinkTableTest, PendingClearsWhenEveryWrittenRecordIsDone)
{
    ZevraLinkTable table = Sized(400);
    table.SetLink(Responder, 0x10, 1, 1, 2, 3);
    table.SetLink(Controller, 0x20, 2, 1, 2, 3);
    ASSERT_TRUE(table.Pending());
    table.At(0).Pending(false);
    EXPECT_TRUE(table.Pending()) << "record 1 is still to be written";
    table.At(1).Pending(false);
    EXPECT_FALSE(table.Pending());
    // A smaller size drops the records handed out beyond it, and the check with them.
    table.At(300).Pending(true);
    table.Size(100);
    EXPECT_FALSE(table.Pending());
    table.At(99).Pending(true);
    EXPECT_TRUE(table.Pending());
}

namespace {
// Every record of the table handed out for writing once: held whole, as a table that
// had every record written would be.
ZevraLinkTable Whole(int size)
{
    ZevraLinkTable table = Sized(size);
    for (int i = 0; i < size; ++i) table.At(i);
    return table;
}

// What a caller can see of a table, "Recordset is full." standing for the index.
struct View {
    std::vector<ZevraDeviceLinkRecord> records;
    int count;
    bool empty, full, pending;
    int next;
    std::vector<int> found;
};

View Look(const ZevraLinkTable& table)
{
    View view{{}, table.Count(), table.Empty(), table.Full(), table.Pending(), -1, {}};
    for (int i = 0; i < table.Size(); ++i) view.records.push_back(table.At(i));
    try {
        view.next = table.NextAvailableLink();
    } catch (const InvalidOperationException&) {
    }
    // i < Size is checked first because a start index equal to the size throws. FindLink moves i
    // onto the match, and ++i resumes after it. The loop ends at the first search that finds
    // nothing.
    for (int i = 0; i < table.Size() && table.FindLink(AnyType, ZevraLinkTable::Any, ZevraLinkTable::Any, i); ++i)
        view.found.push_back(i);
    return view;
}

void ExpectSame(const View& expected, const View& actual)
{
    // Records are compared up to the expected table's size, so both views must come from tables of
    // the same size.
    for (size_t i = 0; i < expected.records.size(); ++i) EXPECT_EQ(expected.records[i], actual.records[i]) << "record " << i;
    EXPECT_EQ(expected.count, actual.count);
    EXPECT_EQ(expected.empty, actual.empty);
    EXPECT_EQ(expected.full, actual.full);
    EXPECT_EQ(expected.pending, actual.pending);
    EXPECT_EQ(expected.next, actual.next);
    EXPECT_EQ(expected.found, actual.found);
}
}

// A table holds only the records up to the last one written; the records after them
// must read, count, search and compare as null records, wherever the used ones are.
// Each table is edited side by side with one held whole.
TEST(LinkTableTest, RecordsNotHeldBehaveAsNullRecords)
{
    // With no blanks, record 0 is a null record that marks the end, so in "behind the end" the
    // responders at 3 and 4 are not counted (count 0). With leading blanks, record 0 is a free
    // record and the next link goes there (next 0).
    const int size = 8;
    struct Case {
        const char* name;
        int blanks;             // records written blank (flag byte 02) from record 0
        std::vector<int> used;  // records holding a responder link
        int count, next;        // before the edits; next -1: "Recordset is full."
        bool full;
    } cases[] = {
        {"none", 0, {}, 0, 0, false},
        {"at the start", 0, {0, 1, 2}, 3, 3, false},
        {"in the middle", 3, {3, 4}, 5, 0, false},
        {"in the middle, behind the end", 0, {3, 4}, 0, 0, false},
        {"the last record", 7, {7}, 8, 0, false},
        {"every record", 0, {0, 1, 2, 3, 4, 5, 6, 7}, 8, -1, true},
    };
    // Edits are applied in this order to the same pair of tables, so each one starts from the
    // state the previous edits left. A thrown "Recordset is full." must be the same on both
    // tables.
    const std::pair<const char*, std::function<void(ZevraLinkTable&)>> edits[] = {
        {"a new link", [](ZevraLinkTable& t) { t.SetLink(Controller, 0x300, 2, 1, 2, 3); }},
        {"responders freed", [](ZevraLinkTable& t) { t.FreeLinks(Responder, ZevraLinkTable::Any, 1); }},
        {"a freed link set again", [](ZevraLinkTable& t) { t.SetLink(Responder, 0x103, 1, 9, 0, 0); }},
        {"another new link", [](ZevraLinkTable& t) { t.SetLink(Responder, 0x400, 3, 0, 0, 0); }},
        {"erased", [](ZevraLinkTable& t) { t.Erase(); }},
        {"two saved records",
         [](ZevraLinkTable& t) {
             t.SetNextLink(Controller, 0, 0x500, 1, 0, 0, 0, false);
             t.SetNextLink(AnyType, 0, 0, 0, 0, 0, 0, true);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZevraLinkTable sparse = Sized(size);
        ZevraLinkTable whole = Whole(size);
        // Both tables receive the same writes. On the sparse one, At(p) hands out records only up
        // to p.
        for (ZevraLinkTable* table : {&sparse, &whole}) {
            for (int i = 0; i < c.blanks; ++i) table->At(i).Erase();
            for (int p : c.used) {
                ZevraDeviceLinkRecord& record = table->At(p);
                record.LinkType(Responder);
                record.Address(0x100 + p);
                record.Group(1);
            }
        }
        const View before = Look(sparse);
        EXPECT_EQ(c.count, before.count);
        EXPECT_EQ(c.next, before.next);
        EXPECT_EQ(c.full, before.full);
        EXPECT_FALSE(before.pending);
        ExpectSame(Look(whole), before);
        EXPECT_TRUE(sparse == whole);

        for (const auto& edit : edits) {
            SCOPED_TRACE(edit.first);
            std::string sparseError, wholeError;
            try {
                edit.second(sparse);
            } catch (const InvalidOperationException& e) {
                sparseError = e.Message();
            }
            try {
                edit.second(whole);
            } catch (const InvalidOperationException& e) {
                wholeError = e.Message();
            }
            EXPECT_EQ(wholeError, sparseError);
            ExpectSame(Look(whole), Look(sparse));
            EXPECT_TRUE(sparse == whole);
            EXPECT_TRUE(whole == sparse);

            // Assigning the sparse table over one held whole must leave no record from the old
            // content behind.
            ZevraLinkTable copy = Whole(size);
            copy = sparse;
            ExpectSame(Look(whole), Look(copy));
        }
    }
}

TEST(LinkTableTest, TablesCompareByTheirRecordsNotByWhatTheyHold)
{
    const int size = 8;
    // The helper changes only the last record, which is the one a fresh table never holds.
    const auto lastChanged = [](int size) {
        ZevraLinkTable table = Sized(size);
        table.At(size - 1).Data3(1);
        return table;
    };
    struct Case {
        const char* name;
        ZevraLinkTable a, b;
        bool equal;
    } cases[] = {
        {"fresh and held whole", Sized(size), Whole(size), true},
        {"held whole and fresh", Whole(size), Sized(size), true},
        {"the last record changed, against fresh", lastChanged(size), Sized(size), false},
        {"fresh, against the last record changed", Sized(size), lastChanged(size), false},
        {"held whole, against the last record changed", Whole(size), lastChanged(size), false},
        {"another size", Sized(size), Sized(size + 1), false},
        {"another size, held whole", Whole(size), Sized(size + 1), false},
        {"unsized", ZevraLinkTable(), ZevraLinkTable(), true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.equal, c.a == c.b) << c.name;

    // Back to the null record: equal to a table that never held it.
    ZevraLinkTable changed = lastChanged(size);
    // Writing the null record back makes the table equal again to a fresh one of the same size.
    changed.At(size - 1) = ZevraDeviceLinkRecord::Null();
    EXPECT_TRUE(changed == Sized(size));
}

// Through a const reference, every record not held is the one shared Null() object. Handing out
// record 5 makes records 0 to 5 distinct objects, each still equal in value to Null(). Record 6
// stays shared. Index 400 is out of range.
TEST(LinkTableTest, SizingHoldsNoRecordUntilOneIsHandedOutForWriting)
{
    ZevraLinkTable table = Sized(400);
    const ZevraLinkTable& read = table;
    for (int i = 0; i < 400; ++i) ASSERT_EQ(&ZevraDeviceLinkRecord::Null(), &read.At(i)) << i;
    table.At(5);
    for (int i = 0; i <= 5; ++i) EXPECT_NE(&ZevraDeviceLinkRecord::Null(), &read.At(i)) << i;
    EXPECT_EQ(&ZevraDeviceLinkRecord::Null(), &read.At(6));
    EXPECT_EQ(ZevraDeviceLinkRecord::Null(), read.At(5));
    EXPECT_EQ(400, table.Size());
    EXPECT_THROW(read.At(400), ArgumentOutOfRangeException);
}
