// The hub's copy of a device's link table over the scripted command layer:
// synchronisation (what is read, what is written, what survives a failure) and the
// text forms.
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "tests/network/NetworkFixture.h"

using namespace Zevra;

namespace {
const int Switch = 0x1A2B3C;
const int Other = 0x2A1001;

class LinkRecordsetTest : public NetworkFixture {
protected:
    LinkRecordsetTest()
    {
        Connect();
        device = &AddIdentified(Switch, SwitchIdentity());
        // The fake link memory registered for Switch holds 400 records, since the second argument
        // is the record count (see the 60-record memory filled by index further down).
        memory = &commands->Memory(Switch, 400);
        // Clears the calls made while connecting and identifying, so each test's command list
        // holds only the calls from its own actions.
        commands->calls.clear();
    }

    // Every call returns the same live recordset of the identified device, so edits made through
    // one call are seen by the next.
    IZevraDeviceLinkRecordset& Links() { return device->Links(); }

    // The hub's records up to its end of table equal the device's memory.
    void ExpectCopyEqualsMemory()
    {
        // The bound i <= count also checks the record just past the last counted one, which must
        // match the device's record there too. The bound i < Size keeps the index in range when
        // the table is full.
        const int count = Links().Count();
        for (int i = 0; i <= count && i < Links().Size(); ++i) {
            const ZevraDeviceLinkRecord& record = Links().At(i);
            const FakeLinkMemory::Record& stored = memory->records[i];
            EXPECT_EQ(stored.flags, record.Flags()) << i;
            EXPECT_EQ(stored.address, record.Address()) << i;
            EXPECT_EQ(stored.group, record.Group()) << i;
            EXPECT_EQ(stored.data1, record.Data1()) << i;
            // Fields that match but are still pending would mean the hub has an edit it believes
            // is not yet on the device.
            EXPECT_FALSE(record.Pending()) << i;
        }
        // The stored delta must equal the device's current one; otherwise the next Synchronize
        // would see a mismatch and read the table again.
        EXPECT_EQ(memory->delta, Links().LinkDelta());
        EXPECT_TRUE(Links().Synchronized());
    }

    ZevraDevice* device;
    FakeLinkMemory* memory;
};

using Strings = std::vector<std::string>;
}

// With no delta known yet, the first sync reads the whole table before asking for the delta. The
// read is requested with LinkIndex -1 rather than a record index. The count is 2 because records 0
// and 1 were filled.
TEST_F(LinkRecordsetTest, FirstSynchronisationReadsTheTable)
{
    memory->Set(0, 0xE2, Modem, 1, 1, 0, 0);
    memory->Set(1, 0xA2, Modem, 1, 0xFF, 0x1C, 1);
    memory->delta = 7;
    Links().Synchronize();
    EXPECT_EQ((Strings{"ReadLinks", "GetLinkDelta"}), commands->Commands(Switch));
    EXPECT_EQ(-1, commands->calls[0].input.Value("LinkIndex"));
    EXPECT_EQ(2, Links().Count());
    ExpectCopyEqualsMemory();
}

// The first Synchronize reads an empty table. Both edits then go to records 0 and 1 of the copy.
// Because the delta is still the one remembered, no read happens: the two writes go out between
// two delta queries. The closing query stores the delta the writes produced.
TEST_F(LinkRecordsetTest, PendingWithAnUnchangedDeltaWritesWithoutReading)
{
    Links().Synchronize();
    Links().SetControllerLink(Other, 1, 3, 0, 0);
    Links().SetResponderLink(Modem, 2, 0xFF, 0x1C, 2);
    commands->calls.clear();
    Links().Synchronize();
    EXPECT_EQ((Strings{"GetLinkDelta", "WriteLink", "WriteLink", "GetLinkDelta"}), commands->Commands(Switch));
    const ZevraPropertyList& write = commands->calls[1].input;
    // The controller is written as LinkType 1 and the responder, two calls later, as LinkType 0.
    EXPECT_EQ(0, write.Value("LinkIndex"));
    EXPECT_EQ(1, write.Value("LinkType"));
    EXPECT_EQ(Other, write.Value("LinkAddress"));
    EXPECT_EQ(0, commands->calls[2].input.Value("LinkType"));
    EXPECT_TRUE(log.Contains("LinkDelta: Expected=01 Actual=01 - match, bypassing link recordset sync..."));
    ExpectCopyEqualsMemory();
}

// A changed delta forces a read before any write. The pending responder equals the device's record
// 0, so nothing is written for it. The pending controller cannot keep index 1, because the
// device's own record sits there. It is written to index 2, which gives a count of 3.
TEST_F(LinkRecordsetTest, ChangedDeltaReadsAndWritesOnlyRealDifferences)
{
    Links().Synchronize();
    // Meanwhile someone else wrote two records into the device.
    memory->Set(0, 0xA2, Modem, 1, 0xFF, 0, 0);
    memory->Set(1, 0xE2, Other, 1, 3, 0, 0);
    memory->Changed();
    Links().SetResponderLink(Modem, 1, 0xFF, 0, 0);  // the device already holds it
    Links().SetControllerLink(0x0A0B0C, 1, 1, 0, 0);  // lands where the device has Other
    commands->calls.clear();
    Links().Synchronize();
    EXPECT_EQ((Strings{"GetLinkDelta", "ReadLinks", "WriteLink", "GetLinkDelta"}), commands->Commands(Switch));
    EXPECT_TRUE(log.Contains("mismatch, performing link recordset sync..."));
    EXPECT_EQ(2, commands->calls[2].input.Value("LinkIndex")) << "the device's records are kept";
    EXPECT_EQ(3, Links().Count());
    ExpectCopyEqualsMemory();
}

// ClearControllerLink only frees the record in the copy; it keeps its index and still counts. The
// sync then sends ClearLink for index 0. Afterwards the record reads back as an erased record
// (flags 02).
TEST_F(LinkRecordsetTest, ClearedLinkIsClearedOnTheDeviceAtItsIndex)
{
    memory->Set(0, 0xE2, Other, 1, 3, 0, 0);
    memory->Set(1, 0xA2, Modem, 1, 0xFF, 0, 0);
    Links().Synchronize();
    Links().ClearControllerLink(Other, 1);
    EXPECT_EQ(2, Links().Count()) << "a freed record still counts";
    commands->calls.clear();
    Links().Synchronize();
    EXPECT_EQ((Strings{"GetLinkDelta", "ClearLink", "GetLinkDelta"}), commands->Commands(Switch));
    EXPECT_EQ(0, commands->calls[1].input.Value("LinkIndex"));
    EXPECT_EQ(0x02, Links().At(0).Flags());
    ExpectCopyEqualsMemory();
}

// After the re-read, the pending clear of controller Other/1 is applied again to the fresh
// records. It frees only the controller at index 0, not the responder at index 1, even though both
// share address and group.
TEST_F(LinkRecordsetTest, ReappliedErasureFreesOnlyItsOwnKind)
{
    memory->Set(0, 0xE2, Other, 1, 3, 0, 0);
    memory->Set(1, 0xA2, Other, 1, 0xFF, 0, 0);
    Links().Synchronize();
    Links().ClearControllerLink(Other, 1);
    memory->Changed();  // the device changed meanwhile: the table is read again
    commands->calls.clear();
    Links().Synchronize();
    EXPECT_EQ((Strings{"GetLinkDelta", "ReadLinks", "ClearLink", "GetLinkDelta"}), commands->Commands(Switch));
    EXPECT_EQ(ZevraDeviceLinkType::Responder, Links().At(1).LinkType()) << "the responder of the same address and group stays";
    ExpectCopyEqualsMemory();
}

// The device holds the same controller twice. SetControllerLink updates record 0 and frees the
// later copy at index 1, so the sync writes new data to record 0 and an erased record (flags 02)
// to record 1, even across a re-read.
TEST_F(LinkRecordsetTest, LinkClearedAndSetAgainSurvivesARead)
{
    memory->Set(0, 0xE2, Other, 1, 3, 0, 0);
    memory->Set(1, 0xE2, Other, 1, 3, 0, 0);  // a duplicate on the device
    Links().Synchronize();
    Links().SetControllerLink(Other, 1, 4, 0, 0);  // frees the duplicate
    memory->Changed();
    Links().Synchronize();
    EXPECT_EQ((FakeLinkMemory::Record{0xE2, 1, Other, 4, 0, 0}), memory->records[0]);
    EXPECT_EQ(0x02, memory->records[1].flags);
    ExpectCopyEqualsMemory();

    // A clear followed by a set of the same kind, address and group, before any sync, brings the
    // link back at index 0 with the newer data (Data1 5), even after a re-read.
    Links().ClearControllerLink(Other, 1);
    Links().SetControllerLink(Other, 1, 5, 0, 0);
    memory->Changed();
    Links().Synchronize();
    EXPECT_EQ((FakeLinkMemory::Record{0xE2, 1, Other, 5, 0, 0}), memory->records[0]);
    ExpectCopyEqualsMemory();
}

// One pending responder is added behind a device record. For each command in turn, that command is
// made to fail. The whole copy is compared with the snapshot, so nothing done before the failure
// may be left in it. The edit must stay pending, and Synchronized must turn false.
TEST_F(LinkRecordsetTest, FailedTransferKeepsTheCopyAndRaises)
{
    memory->Set(0, 0xE2, Other, 1, 3, 0, 0);
    Links().Synchronize();
    Links().SetResponderLink(Modem, 1, 0xFF, 0, 0);
    const ZevraLinkTable before = Links().Table();

    struct Case {
        const char* failing;
        bool changedOnDevice;
    } cases[] = {{"ReadLinks", true}, {"WriteLink", false}, {"GetLinkDelta", false}};
    for (const auto& c : cases) {
        if (c.changedOnDevice) memory->Changed();
        // The lambda captures c by reference, so the fail predicate matches only the command named
        // by the current case.
        commands->fail = [&](const ScriptedCommandLayer::Call& call) { return call.command == c.failing; };
        try {
            Links().Synchronize();
            ADD_FAILURE() << c.failing;
        } catch (const InvalidOperationException& e) {
            // The message names the device by its dotted address and the command that failed.
            EXPECT_EQ("Device 1A.2B.3C command '" + std::string(c.failing) + "' failed.", e.Message());
        }
        EXPECT_TRUE(Links().Table() == before) << c.failing;
        EXPECT_TRUE(Links().At(1).Pending()) << c.failing;
        EXPECT_FALSE(Links().Synchronized()) << c.failing;
    }
    // Once nothing fails, the edit that survived every failure reaches the device: its own record
    // plus the responder gives 2.
    commands->fail = nullptr;
    Links().Synchronize();
    ExpectCopyEqualsMemory();
    EXPECT_EQ(2, Links().Count());
}

// With no edit pending and an unchanged delta, a sync is a single GetLinkDelta. Once the device's
// delta moves, the table is read and the delta fetched again, with no write because nothing is
// pending.
TEST_F(LinkRecordsetTest, NothingChangedCostsOneMessage)
{
    memory->Set(0, 0xE2, Other, 1, 3, 0, 0);
    Links().Synchronize();
    commands->calls.clear();
    Links().Synchronize();
    EXPECT_EQ((Strings{"GetLinkDelta"}), commands->Commands(Switch));
    ExpectCopyEqualsMemory();

    memory->Set(1, 0xA2, Modem, 1, 0xFF, 0, 0);  // changed on the device
    memory->Changed();
    commands->calls.clear();
    Links().Synchronize();
    EXPECT_EQ((Strings{"GetLinkDelta", "ReadLinks", "GetLinkDelta"}), commands->Commands(Switch));
    EXPECT_EQ(2, Links().Count());
    ExpectCopyEqualsMemory();
}

// A read that fails while nothing is pending must not leave an empty table that looks
// synchronised. The one record read before stays, and Synchronized turns false.
TEST_F(LinkRecordsetTest, NothingPendingAndAFailedReadNeverLooksEmpty)
{
    memory->Set(0, 0xE2, Other, 1, 3, 0, 0);
    Links().Synchronize();
    memory->Changed();
    commands->fail = [](const ScriptedCommandLayer::Call& call) { return call.command == "ReadLinks"; };
    EXPECT_THROW(Links().Synchronize(), InvalidOperationException);
    EXPECT_EQ(1, Links().Count());
    EXPECT_FALSE(Links().Synchronized());
}

// The device's memory holds 60 records, each with Data1 equal to its index, but the motion
// identity allows only 50. The read keeps the first 50 in order: record 49 holds Data1 49. The
// rest are dropped with the logged warning.
TEST_F(LinkRecordsetTest, MoreRecordsThanTheTypeHoldsAreCutWithAWarning)
{
    ZevraDevice& sensor = AddIdentified(0x2A1007, MotionIdentity());  // 50 records
    FakeLinkMemory& big = commands->Memory(0x2A1007, 60);
    for (int i = 0; i < 60; ++i) big.Set(i, 0xA2, Modem, 1, i, 0, 0);
    sensor.Links().Synchronize();
    EXPECT_TRUE(log.Contains("WARNING: Device 2A.10.07 contains more than the expected maximum number of links."));
    EXPECT_EQ(50, sensor.Links().Count());
    EXPECT_EQ(49, sensor.Links().At(49).Data1());
}

// Setting the same identity again keeps both the copy, with its unwritten responder (count 2), and
// the stored delta. Another identity drops the records and the delta, and resizes the table to
// that kind's size (400 for the dimmer).
TEST_F(LinkRecordsetTest, IdentityDecidesWhetherTheTableIsKept)
{
    memory->Set(0, 0xE2, Other, 1, 3, 0, 0);
    Links().Synchronize();
    Links().SetResponderLink(Modem, 1, 0xFF, 0, 0);
    device->SetCategory(SwitchIdentity());
    EXPECT_EQ(2, Links().Count()) << "identified again as the same device: the unwritten edit stays";
    EXPECT_EQ(memory->delta, Links().LinkDelta());

    device->SetCategory(DimmerIdentity());
    EXPECT_EQ(0, Links().Count());
    EXPECT_EQ(0, Links().LinkDelta()) << "another device's counter means nothing";
    EXPECT_EQ(400, Links().Size());
}

TEST_F(LinkRecordsetTest, TextFormsShowEveryRecordOrOnlyTheUsefulOnes)
{
    // Before the first sync there is no table to show, so only "(Unknown)" is printed.
    EXPECT_EQ("  (Unknown)\n", Links().ToString(0));
    Links().Synchronize();
    EXPECT_EQ("  (Empty)\n  (LinkDelta=01)\n", Links().ToString(1));

    // Flags 0 lets SetNextLink derive the flag byte from the kind (E2, 02, A2). The last argument
    // marks the responder pending, printed as "(PENDING)".
    Links().SetNextLink(ZevraDeviceLinkType::Controller, 0, Other, 1, 3, 0, 0, false);
    Links().SetNextLink(ZevraDeviceLinkType::Empty, 0, 0, 0, 0, 0, 0, false);
    Links().SetNextLink(ZevraDeviceLinkType::Responder, 0, Modem, 1, 0xFF, 0x1C, 1, true);
    // Form 0 lists every record with its index, flag byte and memory column: the memory value
    // steps down by 8 per record, from FFF to FF7 to FEF. Form 1 skips the empty record and drops
    // index, flags and memory.
    EXPECT_EQ("  0000: CONTROLLER 2A.10.01 Group=01 Data1=03 Data2=00 Data3=00 Flags=E2 Memory=FFF \n"
              "  0001: EMPTY      00.00.00 Group=00 Data1=00 Data2=00 Data3=00 Flags=02 Memory=FF7 \n"
              "  0002: RESPONDER  11.22.33 Group=01 Data1=FF Data2=1C Data3=01 Flags=A2 Memory=FEF (PENDING)\n"
              "  (LinkDelta=01)\n",
              Links().ToString(0));
    EXPECT_EQ("  CONTROLLER 2A.10.01 Group=01 Data1=03 Data2=00 Data3=00 \n"
              "  RESPONDER  11.22.33 Group=01 Data1=FF Data2=1C Data3=01 (PENDING)\n"
              "  (LinkDelta=01)\n",
              Links().ToString(1));
}

// SetNextLink does not merge identical links, so three calls fill records 0 to 2 of the modem's
// table. Record 2 is printed with memory column 3FE8.
TEST_F(LinkRecordsetTest, ModemRecordsLiveAtTheirLowestByte)
{
    IZevraDeviceLinkRecordset& trx = Trx().Links();
    for (int i = 0; i < 3; ++i) trx.SetNextLink(ZevraDeviceLinkType::Controller, 0, Switch, 1, 1, 0, 0, false);
    const std::string text = trx.ToString(0);
    EXPECT_NE(std::string::npos, text.find("  0002: CONTROLLER 1A.2B.3C Group=01 Data1=01 Data2=00 Data3=00 Flags=E2 Memory=3FE8 \n"))
        << text;
    // A device added without identification has no sized table, so even the full form prints only
    // "(Unknown)".
    EXPECT_EQ("  (Unknown)\n", Add(0x010203).Links().ToString(0)) << "no table before identification";
}
