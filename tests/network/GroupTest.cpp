// Groups on in-memory link tables: the exact records a group creates, changes and
// frees, checks made before anything changes, the JSON views, and group names and
// controllers in the settings.
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "common/json/json.h"
#include "dwserver/network/GroupManager.h"
#include "dwserver/protocol/ZevraUtilities.h"
#include "tests/network/NetworkFixture.h"
#include "tests/network/SettingsSupport.h"

using namespace Zevra;

namespace {
// The three members used in these tests, all identified by the fixture.
const int A = 0x1A2B3C;
const int B = 0x2A1001;
const int C = 0x2A1002;
const int U = 0x0A0001;  // never identified

using Strings = std::vector<std::string>;

// The in-use records of a table in index order: kind, address, group, data; "*" when pending.
Strings Records(const IZevraDevice& device)
{
    Strings records;
    const IZevraDeviceLinkRecordset& links = device.Links();
    for (int i = 0; i < links.Count(); ++i) {
        const ZevraDeviceLinkRecord& r = links.At(i);
        if (r.Empty()) continue;
        // The longest line, such as "C 1A.2B.3C 02 FF 00 00 *", is 24 characters, well under 64.
        char text[64];
        // For example, a pending controller record for 1A.2B.3C in group 2 with data1 255 reads "C
        // 1A.2B.3C 02 FF 00 00 *".
        std::snprintf(text, sizeof text, "%c %s %02X %02X %02X %02X%s", r.LinkType() == ZevraDeviceLinkType::Controller ? 'C' : 'R',
                      ZevraUtilities::FormatAddress(r.Address()).c_str(), r.Group(), r.Data1(), r.Data2(), r.Data3(),
                      r.Pending() ? " *" : "");
        records.push_back(text);
    }
    return records;
}

// Parses the text and returns it as a JSON object. dynamic_pointer_cast gives null when the text
// is not an object.
json_object_ptr Json(const std::string& text) { return std::dynamic_pointer_cast<json_object_node>(json_load(text)); }

class GroupTest : public NetworkFixture {
protected:
    // groups is built on the network before Connect. A, B and C are then identified and U is not.
    GroupTest() : groups(*network)
    {
        Connect();
        AddIdentified(A, SwitchIdentity());
        AddIdentified(B, SwitchIdentity());
        AddIdentified(C, DimmerIdentity());
        Add(U);
        // A was linked with the hub before: its button reports to the modem.
        Device(A).Links().SetNextLink(ZevraDeviceLinkType::Controller, 0, Modem, 1, 1, 0, 0, false);
        // The last argument false keeps these records not pending, so Records shows them without "
        // *". Records naming 11.22.33 belong to the modem.
        Trx().Links().SetNextLink(ZevraDeviceLinkType::Responder, 0, A, 1, 0xFF, 0, 0, false);
    }

    ZevraDevice& Device(int address) { return Devices().Device(address); }
    // Snapshot of the modem's, A's, B's and C's tables, for comparing before and after an
    // operation. U is left out because it has no table.
    std::map<int, Strings> AllRecords()
    {
        std::map<int, Strings> all;
        for (int address : {Modem, A, B, C}) all[address] = Records(Device(address));
        return all;
    }

    GroupManager groups;
};
}

TEST_F(GroupTest, NextAvailableGroupSkipsEveryNumberInTheModemTable)
{
    // The modem's table already uses group 1 (its record for A), so 2 is the first free number.
    EXPECT_EQ(2, groups.NextAvailableGroup());
    // With no group created yet, the list is empty.
    EXPECT_EQ("[]", json_save(groups.GroupList(false), false));
    IZevraDeviceLinkRecordset& trx = Trx().Links();
    trx.SetNextLink(ZevraDeviceLinkType::Controller, 0, B, 0, 0, 0, 0, false);
    trx.SetNextLink(ZevraDeviceLinkType::Controller, 0x62, B, 2, 0, 0, 0, false);  // free
    // The modem now also uses groups 0, 2 and 4, so 3 becomes the first free number.
    trx.SetNextLink(ZevraDeviceLinkType::Responder, 0, B, 4, 0, 0, 0, false);
    EXPECT_EQ(3, groups.NextAvailableGroup());
    std::set<int> numbers;
    EXPECT_TRUE(groups.GroupList(numbers));
    EXPECT_EQ((std::set<int>{0, 1, 2, 4}), numbers) << "free and responder records count too";
    EXPECT_FALSE(groups.GroupExists(2)) << "only an in-use controller record makes a group";
    EXPECT_TRUE(groups.GroupExists(0));

    // Grows the modem table so all 256 group numbers, 0 to 255, fit. Once every one is used,
    // NextAvailableGroup has nothing left to give.
    trx.Size(1024);
    for (int group = 0; group <= 255; ++group) trx.SetNextLink(ZevraDeviceLinkType::Controller, 0, B, group, 0, 0, 0, false);
    try {
        groups.NextAvailableGroup();
        FAIL();
    } catch (const OutOfMemoryException& e) {
        EXPECT_EQ("Insufficient memory to complete the operation.", e.Message());
    }
}

TEST_F(GroupTest, CreatedGroupGivesTheModemAndEachIdentifiedMemberTheirRecords)
{
    // The modem gets a pending controller record for each member, the unidentified U included. A
    // is the only identified member, and it gets a pending responder record for group 2; data1
    // defaults to FF. The hub's earlier group-1 records stay.
    const int group = groups.CreateGroup(*Json(R"({"name": "Evening", "members": [{"device": "1A.2B.3C"}, {"device": "0A0001"}]})"), false);
    EXPECT_EQ(2, group);
    EXPECT_EQ((Strings{"R 1A.2B.3C 01 FF 00 00", "C 1A.2B.3C 02 FF 00 00 *", "C 0A.00.01 02 FF 00 00 *"}), Records(Trx()));
    EXPECT_EQ((Strings{"C 11.22.33 01 01 00 00", "R 11.22.33 02 FF 00 00 *"}), Records(Device(A)));
    EXPECT_EQ(0, Device(U).Links().Size()) << "an unidentified member gets no record";
    // Group lists members by address, whereas the table follows the order in which members were
    // given.
    EXPECT_EQ(R"({"group":2,"members":[{"controller":false,"data1":255,"data2":0,"data3":0,"device":"0A.00.01","identified":false},)"
              R"({"controller":false,"data1":255,"data2":0,"data3":0,"device":"1A.2B.3C","identified":true}],"name":"Evening"})",
              json_save(groups.Group(group), false));
    EXPECT_EQ(R"([{"count":2,"group":2,"name":"Evening"}])", json_save(groups.GroupList(false), false));
}

TEST_F(GroupTest, ControllingMemberLinksToTheModemAndEveryOtherMember)
{
    // A controls the group: its cdata1 5 goes into its group-1 record to the modem and into the
    // modem's responder record for A. A also gets a controller record to B on group 1. B's data1
    // 128 (0x80) shows in each of B's responder records and in the modem's record for B.
    const int group = groups.CreateGroup(
        *Json(R"({"members": [{"device": "1A.2B.3C", "controller": true, "cdata1": 5}, {"device": "2A.10.01", "data1": 128}]})"), false);
    EXPECT_EQ((Strings{"R 1A.2B.3C 01 05 00 00 *", "C 1A.2B.3C 02 FF 00 00 *", "C 2A.10.01 02 80 00 00 *"}), Records(Trx()));
    EXPECT_EQ((Strings{"C 11.22.33 01 05 00 00 *", "R 11.22.33 02 FF 00 00 *", "C 2A.10.01 01 05 00 00 *"}), Records(Device(A)));
    EXPECT_EQ((Strings{"R 1A.2B.3C 01 80 00 00 *", "R 11.22.33 02 80 00 00 *"}), Records(Device(B)));
    const json_node_ptr described = groups.Group(group);
    const json_object_node& view = described->as_object();
    const json_object_node& a = view.get_array("members").get_object(0);
    EXPECT_TRUE(a.get_bool("controller")) << "the member controls the group on its own group number";
    EXPECT_EQ(5, a.get_number("cdata1"));
    EXPECT_FALSE(view.get_array("members").get_object(1).get_bool("controller"));
}

TEST_F(GroupTest, DeleteFreesExactlyTheRecordsOnlyThatGroupNeeds)
{
    // Snapshot of the starting tables. C is not a member and must come out unchanged.
    const auto before = AllRecords();
    const std::string members = R"({"members": [{"device": "1A.2B.3C", "controller": true}, {"device": "2A.10.01"}]})";
    const int first = groups.CreateGroup(*Json(members), false);
    // The same members again. The second group takes the next free number, 3.
    const int second = groups.CreateGroup(*Json(members), false);
    ASSERT_EQ(3, second);

    // Deleting group 2 removes its own modem and responder records. A's controller record to B on
    // group 1 stays, because group 3 uses the same link.
    groups.DeleteGroup(first, false);
    EXPECT_FALSE(groups.GroupExists(first));
    EXPECT_EQ((Strings{"R 1A.2B.3C 01 01 00 00 *", "C 1A.2B.3C 03 FF 00 00 *", "C 2A.10.01 03 FF 00 00 *"}), Records(Trx()));
    EXPECT_EQ((Strings{"C 11.22.33 01 01 00 00", "C 2A.10.01 01 01 00 00 *", "R 11.22.33 03 FF 00 00 *"}), Records(Device(A)))
        << "the link between the members stays while the other group needs it";
    EXPECT_EQ((Strings{"R 1A.2B.3C 01 FF 00 00 *", "R 11.22.33 03 FF 00 00 *"}), Records(Device(B)));

    // Deleting the last group also removes the shared A-to-B link, and A's group-1 record to the
    // modem returns to its original, not-pending form.
    groups.DeleteGroup(second, false);
    EXPECT_EQ((Strings{"R 1A.2B.3C 01 01 00 00 *"}), Records(Trx())) << "the hub's own link with the member stays";
    EXPECT_EQ((Strings{"C 11.22.33 01 01 00 00"}), Records(Device(A)));
    EXPECT_TRUE(Records(Device(B)).empty());
    EXPECT_EQ(before.at(C), Records(Device(C)));
    // A group that has been deleted cannot be deleted again.
    EXPECT_THROW(groups.DeleteGroup(second, false), KeyNotFoundException);
}

TEST_F(GroupTest, UpdateFreesTheLeavingMemberAndSynchronisesEveryChangedDevice)
{
    const int group = groups.CreateGroup(
        *Json(R"({"name": "All", "members": [{"device": "1A.2B.3C", "controller": true}, {"device": "2A.10.01"}, {"device": "2A.10.02"}]})"),
        false);
    // Scripted memories for every table. A's and the modem's start with a record at index 0 naming
    // each other in group 1.
    for (int address : {Modem, A, B, C}) commands->Memory(address, address == Modem ? 1024 : 400);
    commands->Memory(A).Set(0, 0xE2, Modem, 1, 1, 0, 0);
    commands->Memory(Modem).Set(0, 0xA2, A, 1, 0xFF, 0, 0);
    commands->calls.clear();
    // B leaves the group, and the last argument true synchronises each changed device.
    groups.UpdateGroup(group, *Json(R"({"members": [{"device": "1A.2B.3C", "controller": true}, {"device": "2A.10.02"}]})"), true);

    // After synchronising, no record is left pending.
    EXPECT_EQ((Strings{"R 1A.2B.3C 01 01 00 00", "C 1A.2B.3C 02 FF 00 00", "C 2A.10.02 02 FF 00 00"}), Records(Trx()));
    EXPECT_EQ((Strings{"C 11.22.33 01 01 00 00", "R 11.22.33 02 FF 00 00", "C 2A.10.02 01 01 00 00"}), Records(Device(A)));
    EXPECT_TRUE(Records(Device(B)).empty()) << "the member that left responds to nothing of the group";
    EXPECT_EQ((Strings{"R 1A.2B.3C 01 FF 00 00", "R 11.22.33 02 FF 00 00"}), Records(Device(C)));
    std::vector<int> order;
    for (const auto& call : commands->calls)
        if (order.empty() || order.back() != call.address) order.push_back(call.address);
    // Calls go to the modem first and then to the members in address order, B included even though
    // it left.
    EXPECT_EQ((std::vector<int>{Modem, A, B, C}), order) << "the modem first, then by address";
    EXPECT_EQ("", groups.Group(group)->as_object().get_string("name")) << "no name given: the name goes";
}

TEST_F(GroupTest, NothingChangesWhenAnyMemberCannotBeLinked)
{
    // Filling all 400 of C's records makes any group that includes C fail with "Recordset is
    // full".
    for (int i = 0; i < 400; ++i) Device(C).Links().SetNextLink(ZevraDeviceLinkType::Responder, 0, 0x0F0000 + i, 9, 0, 0, 0, false);
    const auto before = AllRecords();
    struct Case {
        std::string json;
        std::string error;
    } cases[] = {
        {R"({"members": []})", "A group must contain one or more members."},
        {R"({"name": "x"})", "A group must contain one or more members."},
        {R"({"members": [{"device": "1A.2B.3C"}, {"device": "01.02.03"}]})", "Key '01.02.03' not found."},
        {R"({"members": [{"device": "1A.2B.3C"}, {"device": "zz"}]})", "Value 'zz' is not a valid Zevra address."},
        {R"({"members": [{"device": "1A.2B.3C"}, {"device": "2A.10.02"}]})", "Recordset is full."},
        {R"({"members": [{"device": "1A.2B.3C", "data1": 300}]})", "Argument 'data1' was out of the range of valid values."},
        {R"({"members": [{"data1": 3}]})", "Argument value 'device' cannot be null."},
    };
    for (const auto& c : cases) {
        try {
            // true asks for synchronisation, so any change that slipped through would show up as a
            // sent call.
            groups.CreateGroup(*Json(c.json), true);
            ADD_FAILURE() << c.json;
        } catch (const Exception& e) {
            // The message is checked with find, so only this phrase has to appear inside it.
            EXPECT_NE(std::string::npos, e.Message().find(c.error)) << c.json << ": " << e.Message();
        }
        // Every failure leaves each table as it was and group 2 still free, which shows the checks
        // run before any record changes.
        EXPECT_EQ(before, AllRecords()) << c.json;
        EXPECT_EQ(2, groups.NextAvailableGroup());
    }
    EXPECT_EQ(1, commands->calls.size()) << "nothing was synchronised";
    // Updating or describing a group that does not exist throws.
    EXPECT_THROW(groups.UpdateGroup(7, *Json(R"({"members": [{"device": "1A.2B.3C"}]})"), false), KeyNotFoundException);
    try {
        groups.Group(7);
        FAIL();
    } catch (const KeyNotFoundException& e) {
        EXPECT_EQ("Key '7' not found.", e.Message());
    }
}

TEST_F(GroupTest, NamesAndControllersOfExistingGroupsAreSaved)
{
    // This group gets number 2, and A, as its controller, uses group 3 for it.
    const int evening = groups.CreateGroup(
        *Json(R"({"name": "Evening <all>", "members": [{"device": "1A.2B.3C", "controller": true, "cdata3": 3}, {"device": "2A.10.01"}]})"),
        false);
    const int plain = groups.CreateGroup(*Json(R"({"members": [{"device": "2A.10.02"}]})"), false);
    const int gone = groups.CreateGroup(*Json(R"({"name": "Gone", "members": [{"device": "2A.10.02"}]})"), false);
    Trx().Links().ClearControllerLink(C, gone);  // the group disappears with its modem record
    ASSERT_EQ((std::vector<int>{2, 4, 5}), (std::vector<int>{evening, plain, gone})) << "3 is the controller's own group";

    // Only a group with a name or a controller is saved. Evening has both, plain has neither, and
    // Gone has lost its modem record. The name is escaped for XML.
    const std::string saved = SaveSettingsText(*network, &groups);
    const std::string expected = "    <Groups>\n"
                                 "      <Group Id=\"02\" Name=\"Evening &lt;all&gt;\">\n"
                                 "        <Controller Address=\"1A.2B.3C\" Group=\"03\" />\n"
                                 "      </Group>\n"
                                 "    </Groups>\n";
    EXPECT_NE(std::string::npos, saved.find(expected)) << saved;

    // A new network loads the saved text before Connect. Saving it again must give the same text,
    // so the name and controller survive the round trip.
    ScriptedNetwork restarted;
    GroupManager reloaded(*restarted.network);
    LoadSettingsText(*restarted.network, saved, &reloaded);
    restarted.Connect();
    EXPECT_EQ(saved, SaveSettingsText(*restarted.network, &reloaded, "again.xml"));
    const json_node_ptr described = reloaded.Group(evening);
    const json_object_node& view = described->as_object();
    EXPECT_EQ("Evening <all>", view.get_string("name"));
    EXPECT_TRUE(view.get_array("members").get_object(0).get_bool("controller"));
}

TEST_F(GroupTest, UnreadableGroupElementIsLoggedAndLeftOut)
{
    groups.CreateGroup(*Json(R"({"members": [{"device": "1A.2B.3C"}]})"), false);
    groups.CreateGroup(*Json(R"({"members": [{"device": "2A.10.01"}]})"), false);
    // Id "XYZ" is not a hex byte, so it is logged and skipped. "2" is read as group 2, and of the
    // two Id 03 elements the later one wins.
    LoadSettingsText(*network, "<Settings><Zevra><Groups><Group Id=\"XYZ\" Name=\"Bad\" /><Group Id=\"2\" Name=\"Two\" />"
                               "<Group Id=\"03\" Name=\"Three\" /><Group Id=\"03\" Name=\"Later\" /></Groups></Zevra></Settings>",
                     &groups);
    EXPECT_TRUE(log.Contains("ERROR: Invalid element <Group Id='XYZ'>. Value 'XYZ' is not a valid hexidecimal byte number."));
    EXPECT_EQ("Two", groups.Group(2)->as_object().get_string("name"));
    EXPECT_EQ("Later", groups.Group(3)->as_object().get_string("name"));
}

TEST_F(GroupTest, NothingIsSavedWithoutNamesOrControllers)
{
    groups.CreateGroup(*Json(R"({"members": [{"device": "1A.2B.3C"}]})"), false);
    // A group with neither a name nor a controller writes no Groups element at all.
    EXPECT_EQ(std::string::npos, SaveSettingsText(*network, &groups).find("<Groups"));
}
