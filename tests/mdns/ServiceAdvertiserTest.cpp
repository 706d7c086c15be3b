// The announcement over the bus, against a fake bus and daemon the test plays:
// what is published, updated, renamed and withdrawn, and that a missing, silent
// or vanishing bus never holds up the bridge.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HAPeng/engine/ServiceAdvertiser.h"
#include "tests/hapengine/EngineTestSupport.h"
#include "tests/mdns/FakeBus.h"
#include "tests/support/TestEnvironment.h"

namespace {

using hapengine::DiscoveryRecord;
using hapengine::ServiceAdvertiser;
using hapmdns::DBusMessage;
using hapmdns::DBusValue;
using Clock = std::chrono::steady_clock;

// The daemon's bus name; the fake routes its replies by member alone and does not check this name.
constexpr const char* kDaemon = "org.freedesktop.Avahi";
constexpr const char* kServer = "org.freedesktop.Avahi.Server";
constexpr const char* kEntryGroup = "org.freedesktop.Avahi.EntryGroup";
// Passed to every ServiceAdvertiser; the timing tests bound start and stop against it.
constexpr std::chrono::milliseconds kTimeout{400};
constexpr uint16_t kPort = 51827;

// The defaults give the record that startPublished announces; paired and configNumber vary the
// TXT, as in txt().
DiscoveryRecord record(bool paired = false, uint32_t configNumber = 7)
{
    DiscoveryRecord r;
    r.name = "Hub Bridge";
    r.deviceId = "91:29:73:55:80:28";
    r.model = "KIT-1";
    r.configNumber = configNumber;
    r.category = 2;
    r.paired = paired;
    return r;
}

// The TXT expected for record(): "c#=" takes the config number and "sf=" is 0 when paired and 1
// otherwise, so txt(true, 8) has "c#=8" and "sf=0". The order of items matters because DBusValue
// equality compares arrays element by element.
DBusValue txt(bool paired, uint32_t configNumber)
{
    std::vector<DBusValue> items;
    for (const char* item : {"c#=", "ff=0", "id=91:29:73:55:80:28", "md=KIT-1", "pv=1.1", "s#=1", "sf=", "ci=2"}) {
        std::string text = item;
        if (text == "c#=")
            text += std::to_string(configNumber);
        if (text == "sf=")
            text += paired ? "0" : "1";
        items.push_back(DBusValue::bytes(text));
    }
    return DBusValue::array("ay", std::move(items));
}

// The full positional AddService body; index 3 is the name that lastName() reads, and the last
// element is the TXT.
std::vector<DBusValue> addServiceArgs(const std::string& name, bool paired = false, uint32_t configNumber = 7)
{
    return {DBusValue::int32(-1), DBusValue::int32(-1), DBusValue::uint32(0), DBusValue::string(name),
            DBusValue::string("_hap._tcp"), DBusValue::string(""), DBusValue::string(""),
            DBusValue::uint16(kPort), txt(paired, configNumber)};
}

// The uid as the bus expects it, worked out here independently of the client.
std::string expectedAuth()
{
    // The decimal uid with each ASCII digit written as two hex digits, so uid 1000 gives
    // "31303030".
    std::string hex;
    char pair[3];
    for (const char digit : std::to_string(::getuid())) {
        std::snprintf(pair, sizeof(pair), "%02x", static_cast<unsigned char>(digit));
        hex += pair;
    }
    return hex;
}

// Counts occurrences of "warning" in the captured log; the tests use it to require that a failure
// is reported exactly once.
size_t warnings(const std::string& log)
{
    size_t count = 0;
    for (size_t at = log.find("warning"); at != std::string::npos; at = log.find("warning", at + 1))
        ++count;
    return count;
}

class ServiceAdvertiserTest : public ::testing::Test {
protected:
    // Each test gets a fresh directory, so the socket path is unique, and the client finds the
    // fake bus through the system bus address variable.
    void SetUp() override
    {
        socketPath_ = directory_.Path() + "/bus";
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socketPath_).c_str(), 1);
    }
    // The advertiser is destroyed first, while the fake bus still runs, so its shutdown never
    // talks to a bus that is already gone.
    void TearDown() override
    {
        advertiser_.reset();
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    // Started against the bus and published as "Hub Bridge".
    void startPublished()
    {
        // Creating the bus before start() ensures the socket is listening when the client
        // connects.
        bus();
        ASSERT_TRUE(advertiser().start(record(), kPort)) << log_.text();
        ASSERT_TRUE(bus().waitForCalls("Commit", 1)) << log_.text();
    }

    // Created lazily, so a test can configure answers before the advertiser connects, or drop the
    // bus and build a new one per case.
    FakeBus& bus()
    {
        if (!bus_)
            bus_ = std::make_unique<FakeBus>(socketPath_);
        return *bus_;
    }
    ServiceAdvertiser& advertiser()
    {
        if (!advertiser_)
            advertiser_ = std::make_unique<ServiceAdvertiser>(kTimeout);
        return *advertiser_;
    }
    // A group StateChanged signal, sent by default on the group that the advertiser received
    // first.
    void groupState(int32_t state, const std::string& group = FakeBus::kFirstGroup)
    {
        bus().sendSignal(group, kEntryGroup, "StateChanged", {DBusValue::int32(state), DBusValue::string("")});
    }
    void serverState(int32_t state)
    {
        bus().sendSignal("/", kServer, "StateChanged", {DBusValue::int32(state), DBusValue::string("")});
    }
    // Empty when nothing was added yet, so a test can compare names without checking first.
    std::string lastName()
    {
        const auto adds = bus().callsTo("AddService");
        return adds.empty() ? "" : adds.back().body[3].asText();
    }

    TestEnvironment::FreshDirectory directory_;
    LogCapture log_;
    std::string socketPath_;
    std::unique_ptr<FakeBus> bus_;
    std::unique_ptr<ServiceAdvertiser> advertiser_;
};

TEST_F(ServiceAdvertiserTest, AuthenticatesSubscribesAndPublishesTheServiceWithItsTxt)
{
    startPublished();
    EXPECT_EQ(bus().authArgument(), expectedAuth());

    std::vector<std::string> members;
    for (const DBusMessage& call : bus().calls())
        members.push_back(call.member);
    const std::vector<std::string> expected = {"Hello",   "AddMatch",      "AddMatch",   "AddMatch",
                                               "GetState", "EntryGroupNew", "AddService", "Commit"};
    // The full sequence from connection to publication; any extra, missing or reordered call fails
    // here.
    EXPECT_EQ(members, expected);

    const auto matches = bus().callsTo("AddMatch");
    ASSERT_EQ(matches.size(), 3u);
    // Matched by substring, so a rule may carry further keys besides these.
    for (const char* wanted : {"interface='org.freedesktop.Avahi.Server',member='StateChanged'",
                               "interface='org.freedesktop.Avahi.EntryGroup',member='StateChanged'",
                               "member='NameOwnerChanged',arg0='org.freedesktop.Avahi'"}) {
        bool found = false;
        for (const DBusMessage& match : matches)
            found = found || match.body.at(0).asText().find(wanted) != std::string::npos;
        EXPECT_TRUE(found) << wanted;
    }

    const DBusMessage add = bus().callsTo("AddService").at(0);
    EXPECT_EQ(add.destination, kDaemon);
    EXPECT_EQ(add.path, FakeBus::kFirstGroup);
    EXPECT_EQ(add.interface, kEntryGroup);
    EXPECT_EQ(add.body, addServiceArgs("Hub Bridge"));
    EXPECT_EQ(bus().callsTo("Commit").at(0).path, FakeBus::kFirstGroup);
    EXPECT_EQ(warnings(log_.text()), 0u) << log_.text();
}

TEST_F(ServiceAdvertiserTest, UpdateSendsTheNewTxtUnderTheAnnouncedName)
{
    startPublished();
    advertiser().update(record(true, 8));
    ASSERT_TRUE(bus().waitForCalls("UpdateServiceTxt", 1));
    const DBusMessage update = bus().callsTo("UpdateServiceTxt").at(0);
    EXPECT_EQ(update.path, FakeBus::kFirstGroup);
    // Unlike AddService, the update body has no host or port: seven arguments, with the TXT at
    // index 6.
    const std::vector<DBusValue> expected = {DBusValue::int32(-1),        DBusValue::int32(-1),
                                             DBusValue::uint32(0),        DBusValue::string("Hub Bridge"),
                                             DBusValue::string("_hap._tcp"), DBusValue::string(""),
                                             txt(true, 8)};
    EXPECT_EQ(update.body, expected);

    // After a collision the update goes to the name actually announced.
    groupState(3);
    // The second AddService marks that the rename after the collision has happened, so the next
    // update must use the new name.
    ASSERT_TRUE(bus().waitForCalls("AddService", 2));
    advertiser().update(record(false, 9));
    ASSERT_TRUE(bus().waitForCalls("UpdateServiceTxt", 2));
    EXPECT_EQ(bus().callsTo("UpdateServiceTxt").at(1).body.at(3).asText(), "Hub Bridge #2");
    EXPECT_EQ(bus().callsTo("UpdateServiceTxt").at(1).body.at(6), txt(false, 9));
}

TEST_F(ServiceAdvertiserTest, UpdateBeforePublishingIsPublishedWithTheNewTxt)
{
    // A server state of 1 holds back publishing, so the update below arrives before anything is
    // added.
    bus().setServerState(1);
    ASSERT_TRUE(advertiser().start(record(), kPort));
    advertiser().update(record(true, 7));
    serverState(2);
    ASSERT_TRUE(bus().waitForCalls("Commit", 1));
    EXPECT_TRUE(bus().callsTo("UpdateServiceTxt").empty());
    // The pending update is folded into the first AddService instead of being sent as a separate
    // UpdateServiceTxt.
    EXPECT_EQ(bus().callsTo("AddService").at(0).body, addServiceArgs("Hub Bridge", true));
}

TEST_F(ServiceAdvertiserTest, CollisionsTakeTheNextNameAndPublishAgain)
{
    startPublished();
    // Another group's collision is none of ours.
    groupState(3, "/Client9/EntryGroup4");
    // Only this signal, on the advertiser's own group, causes a rename; the one above must be
    // ignored, or the counts below would be off by one.
    groupState(3);
    ASSERT_TRUE(bus().waitForCalls("AddService", 2));
    EXPECT_EQ(lastName(), "Hub Bridge #2");
    groupState(3);
    ASSERT_TRUE(bus().waitForCalls("AddService", 3));
    EXPECT_EQ(lastName(), "Hub Bridge #3");
    ASSERT_TRUE(bus().waitForCalls("Commit", 3));
    // Checked after the third Commit, so a late extra add would be caught.
    EXPECT_EQ(bus().callsTo("AddService").size(), 3u);

    // Reset before each new add, and the add's arguments otherwise unchanged.
    std::vector<std::string> members;
    // Filtering by the group path leaves out the bus calls made while connecting.
    for (const DBusMessage& call : bus().calls())
        if (call.path == FakeBus::kFirstGroup)
            members.push_back(call.member);
    const std::vector<std::string> expected = {"AddService", "Commit", "Reset",      "AddService",
                                               "Commit",     "Reset",  "AddService", "Commit"};
    EXPECT_EQ(members, expected);
    EXPECT_EQ(bus().callsTo("AddService").at(2).body, addServiceArgs("Hub Bridge #3"));
    EXPECT_NE(log_.text().find("announcing as \"Hub Bridge #3\""), std::string::npos) << log_.text();
}

TEST_F(ServiceAdvertiserTest, ALocalNameCollisionOnAddTakesTheNextName)
{
    // The first AddService is refused, so start() must continue with "#2" instead of failing.
    bus().failNext("AddService", "org.freedesktop.Avahi.CollisionError");
    ASSERT_TRUE(advertiser().start(record(), kPort));
    ASSERT_TRUE(bus().waitForCalls("AddService", 2)) << log_.text();
    EXPECT_EQ(lastName(), "Hub Bridge #2");
}

TEST_F(ServiceAdvertiserTest, FollowsTheDaemonsServerState)
{
    struct Step {
        const char* what;
        int32_t state;
        size_t resets;
        size_t adds;
    };
    // Starting while the daemon registers its host name: nothing until it runs.
    bus().setServerState(1);
    ASSERT_TRUE(advertiser().start(record(), kPort));
    // Counts are cumulative totals: leaving the running state costs one Reset, and each return to
    // running costs one AddService. A repeated running state (last row) changes nothing, and a
    // count of 0 makes the wait pass at once.
    const Step steps[] = {
        {"running", 2, 0, 1},
        {"registering again", 1, 1, 1},
        {"running again", 2, 1, 2},
        {"host name collision", 3, 2, 2},
        {"running once more", 2, 2, 3},
        {"running twice", 2, 2, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        serverState(step.state);
        ASSERT_TRUE(bus().waitForCalls("Reset", step.resets));
        ASSERT_TRUE(bus().waitForCalls("AddService", step.adds));
        // Nothing more follows.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(bus().callsTo("Reset").size(), step.resets);
        EXPECT_EQ(bus().callsTo("AddService").size(), step.adds);
    }
    EXPECT_EQ(bus().callsTo("EntryGroupNew").size(), 1u) << "the group is kept across states";
}

TEST_F(ServiceAdvertiserTest, ARestartedDaemonGetsTheAnnouncementAgain)
{
    startPublished();
    // The daemon's name losing its owner and then gaining a new one models a restart; the
    // advertiser must ask for the state and a new group again.
    bus().sendSignal("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                     {DBusValue::string(kDaemon), DBusValue::string(":1.7"), DBusValue::string("")});
    bus().sendSignal("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                     {DBusValue::string(kDaemon), DBusValue::string(""), DBusValue::string(":1.9")});
    ASSERT_TRUE(bus().waitForCalls("Commit", 2)) << log_.text();
    EXPECT_EQ(bus().callsTo("GetState").size(), 2u);
    EXPECT_EQ(bus().callsTo("EntryGroupNew").size(), 2u);
    const DBusMessage add = bus().callsTo("AddService").at(1);
    // The fake numbers groups, so the group created after the restart is the second one.
    EXPECT_EQ(add.path, "/Client1/EntryGroup2");
    EXPECT_EQ(add.body, addServiceArgs("Hub Bridge"));

    // Another name's owner changing is no restart.
    bus().sendSignal("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                     {DBusValue::string("org.example.Other"), DBusValue::string(""), DBusValue::string(":1.10")});
    // Waiting for nothing to happen: the GetState count must stay at two.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(bus().callsTo("GetState").size(), 2u);
}

TEST_F(ServiceAdvertiserTest, StopFreesTheGroupAndCloses)
{
    startPublished();
    // Returns only after Free has been logged, which is why the count can be checked without
    // waiting.
    advertiser().stop();
    const auto frees = bus().callsTo("Free");
    ASSERT_EQ(frees.size(), 1u);
    EXPECT_EQ(frees[0].path, FakeBus::kFirstGroup);
    EXPECT_EQ(frees[0].interface, kEntryGroup);
    EXPECT_TRUE(bus().waitForDisconnect());
    // A second stop, and an update after it, do nothing.
    advertiser().stop();
    // After the connection is closed, an update must neither reconnect nor send anything.
    advertiser().update(record(true));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(bus().callsTo("UpdateServiceTxt").empty());
}

TEST_F(ServiceAdvertiserTest, AGroupFailureIsWarnedOnce)
{
    startPublished();
    groupState(4);
    // Polls the log for up to five seconds, then requires exactly one warning, not one per signal
    // or retry.
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (warnings(log_.text()) == 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(warnings(log_.text()), 1u) << log_.text();
    EXPECT_NE(log_.text().find("mDNS announcement failed"), std::string::npos) << log_.text();
}

TEST_F(ServiceAdvertiserTest, WithoutADaemonStartFailsWithOneWarning)
{
    struct Case {
        const char* what;
        const char* address;  // null: the fake bus's socket
        const char* failing;  // member the fake bus refuses
        const char* errorName;
        const char* inLog;
    };
    const Case cases[] = {
        {"no socket at the address", "unix:path=/nonexistent/bus", nullptr, nullptr, "no mDNS announcement"},
        {"no unix socket in the address", "tcp:host=127.0.0.1,port=1", nullptr, nullptr, "no unix socket"},
        {"daemon not on the bus", nullptr, "GetState", "org.freedesktop.DBus.Error.ServiceUnknown",
         "ServiceUnknown"},
        {"bus refuses the match", nullptr, "AddMatch", "org.freedesktop.DBus.Error.AccessDenied", "AccessDenied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        // Each case starts without a bus; the address cases never create one, so bus_ stays null
        // and the final check is skipped.
        bus_.reset();
        if (c.address) {
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", c.address, 1);
        } else {
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socketPath_).c_str(), 1);
            // The cases without an address reuse the fixture's socket, where the fake refuses one
            // call so that start() fails at that step.
            bus().failNext(c.failing, c.errorName);
        }
        ServiceAdvertiser advertiser(kTimeout);
        const auto began = Clock::now();
        EXPECT_FALSE(advertiser.start(record(), kPort));
        // A refused call or a missing socket must fail fast, well within the timeout.
        EXPECT_LT(Clock::now() - began, kTimeout);
        EXPECT_EQ(warnings(log.text()), 1u) << log.text();
        EXPECT_NE(log.text().find(c.inLog), std::string::npos) << log.text();
        EXPECT_NE(log.text().find("serving anyway"), std::string::npos) << log.text();
        // A failed advertiser must still accept update and stop without trouble.
        advertiser.update(record(true));
        advertiser.stop();
        if (bus_) {
            EXPECT_TRUE(bus().callsTo("EntryGroupNew").empty());
        }
    }
}

TEST_F(ServiceAdvertiserTest, ABusThatStopsAnsweringHoldsNothingUpBeyondTheTimeOut)
{
    struct Case {
        const char* what;
        const char* silent;  // null: not even the handshake is answered
    };
    // Each case silences one more step of the connection sequence; start() must wait the full
    // timeout and then give up.
    const Case cases[] = {{"handshake", nullptr}, {"Hello", "Hello"}, {"AddMatch", "AddMatch"},
                          {"GetState", "GetState"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        bus_.reset();
        if (c.silent)
            bus().silence(c.silent);
        else
            bus().muteHandshake();
        ServiceAdvertiser advertiser(kTimeout);
        const auto began = Clock::now();
        EXPECT_FALSE(advertiser.start(record(), kPort));
        const auto took = Clock::now() - began;
        EXPECT_GE(took, kTimeout);
        // The upper bound allows one second of slack above the timeout for scheduling.
        EXPECT_LT(took, kTimeout + std::chrono::seconds(1));
        EXPECT_EQ(warnings(log.text()), 1u) << log.text();
    }
}

TEST_F(ServiceAdvertiserTest, StopReturnsWhenTheDaemonNeverAnswersFree)
{
    bus().silence("Free");
    startPublished();
    const auto began = Clock::now();
    advertiser().stop();
    EXPECT_LT(Clock::now() - began, kTimeout + std::chrono::seconds(1));
    EXPECT_EQ(bus().callsTo("Free").size(), 1u);
    EXPECT_TRUE(bus().waitForDisconnect());
}

TEST_F(ServiceAdvertiserTest, ALostBusIsWarnedAndStopStillReturns)
{
    struct Case {
        const char* what;
        std::string bytes;  // empty: the bus closes the connection
        const char* inLog;
    };
    // The two ways the connection is lost: the bus closes the socket, or it sends a frame that the
    // client cannot read.
    const Case cases[] = {
        {"bus goes away", "", "the bus closed the connection"},
        {"big-endian message", std::string("B\x04\x00\x01\0\0\0\0\0\0\0\1\0\0\0\0", 16), "unreadable message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        bus_.reset();
        bus();
        ServiceAdvertiser advertiser(kTimeout);
        ASSERT_TRUE(advertiser.start(record(), kPort));
        ASSERT_TRUE(bus().waitForCalls("Commit", 1));
        if (c.bytes.empty())
            bus().dropClient();
        else
            bus().sendRaw(c.bytes);
        const auto until = Clock::now() + std::chrono::seconds(5);
        // Polls for the loss to be logged before stopping, so the stop runs against a connection
        // that is already dead.
        while (log.text().find("announcement lost") == std::string::npos && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_NE(log.text().find(c.inLog), std::string::npos) << log.text();
        const auto began = Clock::now();
        advertiser.stop();
        // With the connection gone, stop must not wait for any answer, so it stays far below the
        // timeout.
        EXPECT_LT(Clock::now() - began, std::chrono::milliseconds(200));
        EXPECT_EQ(warnings(log.text()), 1u) << log.text();
    }
}

TEST_F(ServiceAdvertiserTest, AMalformedMessageIsDroppedAndTheConnectionGoesOn)
{
    bus().setServerState(1);
    ASSERT_TRUE(advertiser().start(record(), kPort));
    // A signal whose body claims a string longer than the message.
    DBusMessage bad;
    bad.type = hapmdns::DBusMessageType::Signal;
    bad.serial = 77;
    bad.path = "/";
    bad.interface = kServer;
    bad.member = "StateChanged";
    bad.body = {DBusValue::int32(2), DBusValue::string("")};
    std::string bytes = bad.encode();
    // An empty string ends the body as a four-byte length followed by a nul, so the byte five from
    // the end is the first byte of that length.
    bytes[bytes.size() - 5] = '\x7f';  // the string's length
    bus().sendRaw(bytes);
    // A valid signal after the bad one must still be acted on, which proves the connection
    // survived the bad frame.
    serverState(2);
    ASSERT_TRUE(bus().waitForCalls("Commit", 1)) << log_.text();
    EXPECT_EQ(bus().callsTo("AddService").size(), 1u);
    EXPECT_EQ(warnings(log_.text()), 0u) << log_.text();
}

}  // namespace
