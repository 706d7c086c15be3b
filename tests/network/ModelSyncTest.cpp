// Model-based test against the simulated modem: random link edits on the hub side
// and on the device side, synchronisations with injected failures. After every
// successful synchronisation the hub's copy equals the device's memory, and the
// device holds exactly the links the model says: nothing is lost but what the user
// cleared. Fixed seed, fixed number of steps.
#include <map>
#include <random>
#include <tuple>

#include <gtest/gtest.h>

#include "common/Exception.h"
#include "dwserver/commands/IAsyncResult.h"
#include "dwserver/commands/ZevraCommandTarget.h"
#include "dwserver/network/ZevraDevice.h"
#include "dwserver/network/ZevraNetwork.h"
#include "tests/network/TrxsimSupport.h"
#include "tests/protocol/ProtocolTestSupport.h"

using namespace Zevra;

namespace {
// Address of the simulated modem; it is also the first entry of `tables` and the key of the
// modem's table in `model`.
const int Modem = 0x112233;
// Devices added in SetUp with the address and identity each gets; every address here also becomes
// a table that the test edits and synchronises.
const std::vector<std::pair<int, ZevraDeviceIdentity>> devices = {
    {0x1A2B3C, ZevraDeviceIdentity(0x02, 0x2A, 0x45)},
    {0x2A1002, ZevraDeviceIdentity(0x01, 0x20, 0x45)},
    {0x2A1003, ZevraDeviceIdentity(0x01, 0x41, 0x44)},
};
// Addresses that own no table. HubSet may link to them as well as to the other tables, so a link
// need not point at a known device.
const std::vector<int> others = {0x0F0001, 0x0F0002};
const int steps = 80;
// A fixed seed makes each run choose the same owners, edits and faults, so a failing step can be
// replayed.
const unsigned seed = 20240613;

// Kind ('C' or 'R'), address, group.
using Key = std::tuple<char, int, int>;
using Data = std::tuple<int, int, int>;
using Table = std::map<Key, Data>;

// Turns record strings into a table of the links that are in use. Only records with the 0x80 flag
// count. The 0x40 flag picks 'C', and its absence picks 'R'. For example, "A2 01 00.00.FF 00 00
// 00" has flags 0xA2, so 0x80 is set and 0x40 is clear. It becomes Key{'R', 0x0000FF, 1} with
// Data{0, 0, 0}. A later record with the same key replaces an earlier one.
Table InUse(const std::vector<std::string>& records)
{
    Table table;
    for (const auto& text : records) {
        unsigned flags, group, d1, d2, d3, a, b, c;
        // The three dotted bytes go to a, b and c and make up the address. The three trailing
        // bytes are the data, which is why d1..d3 are read last.
        std::sscanf(text.c_str(), "%x %x %x.%x.%x %x %x %x", &flags, &group, &a, &b, &c, &d1, &d2, &d3);
        if (!(flags & 0x80)) continue;
        table[Key{(flags & 0x40) ? 'C' : 'R', static_cast<int>(a << 16 | b << 8 | c), static_cast<int>(group)}] =
            Data{static_cast<int>(d1), static_cast<int>(d2), static_cast<int>(d3)};
    }
    return table;
}

class ModelSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip comes first, so no network is connected when the simulator is missing.
        if (!TrxsimProcess::Available()) GTEST_SKIP() << "trxsim is not built";
        sim = std::make_unique<TrxsimProcess>(SmallHouse());
        network->LoadConfig(ShippedConfigPath());
        network->Connect(sim->Connection());
        tables.push_back(Modem);
        for (const auto& entry : devices) {
            IZevraDevice& device = network->Devices().AddDevice(entry.first);
            device.SetCategory(entry.second);
            // The devices get their checksum here because the link-table commands depend on it.
            dynamic_cast<ZevraDevice&>(device).SetChecksum();
            tables.push_back(entry.first);
        }
        // Every table is read once before any step. The model then starts from what the simulator
        // already holds instead of from empty, so links from the house setup are part of what must
        // survive.
        for (int address : tables) {
            network->Device(address).Links().Synchronize();
            model[address] = InUse(SimRecords(*sim, address));
        }
    }

    // Needs a non-empty vector: for an empty one, size() - 1 wraps around.
    int Pick(const std::vector<int>& from) { return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)]; }
    int Byte() { return std::uniform_int_distribution<int>(0, 255)(random); }
    bool Chance(double p) { return std::bernoulli_distribution(p)(random); }

    void HubSet(int owner)
    {
        // The owner is left out so that it never links to itself. The other tables and the
        // `others` addresses are all candidates.
        std::vector<int> addresses = others;
        for (int address : tables)
            if (address != owner) addresses.push_back(address);
        const int address = Pick(addresses);
        // Hub-side edits use only groups 1 to 3. This keeps them apart from the device-side links
        // in groups 10 to 12.
        const int group = Pick({1, 2, 3});
        const bool controller = Chance(0.5);
        const Data data{Byte(), Byte(), Byte()};
        IZevraDeviceLinkRecordset& links = network->Device(owner).Links();
        if (controller) links.SetControllerLink(address, group, std::get<0>(data), std::get<1>(data), std::get<2>(data));
        else links.SetResponderLink(address, group, std::get<0>(data), std::get<1>(data), std::get<2>(data));
        // The model holds one entry per kind, address and group. Setting the same key again
        // replaces its data, just as the link table is expected to.
        model[owner][Key{controller ? 'C' : 'R', address, group}] = data;
        Trace(owner, std::string("set ") + (controller ? "C " : "R ") + ZevraUtilities::FormatAddress(address) + " " + std::to_string(group));
    }

    // What happened to each table, shown when an expectation fails.
    void Trace(int owner, const std::string& what) { trace[owner] += "  " + what + "\n"; }

    void HubClear(int owner)
    {
        std::vector<Key> keys;
        // Only groups up to 3 can be cleared, which are the links this side set. Device-side links
        // in groups 10 to 12 stay in the model.
        for (const auto& entry : model[owner])
            if (std::get<2>(entry.first) <= 3) keys.push_back(entry.first);
        // If the owner has no hub-side link, nothing is cleared and the step only uses random
        // numbers.
        if (keys.empty()) return;
        const Key key = keys[std::uniform_int_distribution<size_t>(0, keys.size() - 1)(random)];
        IZevraDeviceLinkRecordset& links = network->Device(owner).Links();
        if (std::get<0>(key) == 'C') links.ClearControllerLink(std::get<1>(key), std::get<2>(key));
        else links.ClearResponderLink(std::get<1>(key), std::get<2>(key));
        // The model drops the key right away. The next successful synchronisation must then show
        // the link gone from the device's memory.
        model[owner].erase(key);
        Trace(owner, std::string("clear ") + std::get<0>(key) + " " + ZevraUtilities::FormatAddress(std::get<1>(key)) + " " +
                         std::to_string(std::get<2>(key)));
    }

    // The modem waits to link as controller and a user holds the device's set button:
    // both memories change without the hub's tables knowing.
    void DeviceSideLink(int device)
    {
        const int group = Pick({10, 11, 12});
        ZevraPropertyList input;
        input.Value("LinkGroup", group);
        ZevraCommandTarget target;
        // The command starts first, so the modem is already waiting when the simulator reports the
        // button press posted below.
        auto handle = network->TrxDevice().BeginCommand("LinkTrx", input, target);
        sim->Post("/link?device=" + ZevraUtilities::FormatAddress(device) + "&group=" + std::to_string(group));
        // On timeout or failure, the ASSERT returns only from this helper. The failure is
        // recorded, and the loop in the test stops on HasFailure.
        ASSERT_TRUE(PumpUntil(*network, [&] { return handle->Complete(); }, 10000));
        ASSERT_FALSE(target.Failed());
        // Both sides change: the modem gains a controller link to the device, and the device gains
        // a responder link to the modem with the data it writes.
        model[Modem][Key{'C', device, group}] = Data{0x01, 0x00, 0x00};
        model[device][Key{'R', Modem, group}] = Data{0xFF, 0x1C, 0x01};
        Trace(device, "device-side link " + std::to_string(group));
        Trace(Modem, "device-side link " + std::to_string(group));
    }

    void Synchronize(int owner, int step)
    {
        // A fault is injected in 40% of synchronisations. The modem's table gets a refused request
        // and a device gets a NAK. The fault may still not end in a failed synchronisation, so
        // both outcomes are checked either way.
        const bool fault = Chance(0.4);
        if (fault) {
            if (owner == Modem) sim->Post("/fault?kind=refuse&count=1");
            else sim->Post("/fault?kind=nak&count=1&device=" + ZevraUtilities::FormatAddress(owner));
        }
        IZevraDevice& device = network->Device(owner);
        bool synchronized = true;
        try {
            device.Links().Synchronize();
        } catch (const InvalidOperationException&) {
            synchronized = false;
        }
        // The fault is removed after every attempt so that it cannot carry over into a later step.
        sim->Delete("/fault");
        Trace(owner, std::string(synchronized ? "synchronised" : "synchronisation failed") + (fault ? " (fault)" : ""));
        // This text is built after the attempt, so it shows the trace and the hub's table as they
        // stand now.
        const std::string where = "step " + std::to_string(step) + " table " + ZevraUtilities::FormatAddress(owner) + "\n" +
                                  trace[owner] + network->Device(owner).Links().ToString(0);
        if (synchronized) {
            ++synchronizations;
            EXPECT_TRUE(device.Links().Synchronized()) << where;
            EXPECT_FALSE(device.Links().Pending()) << where;
            const std::vector<std::string> memory = SimRecords(*sim, owner);
            // After success, the hub's copy must match the simulator's memory record for record,
            // and the links in use must match the model.
            EXPECT_EQ(memory, HubRecords(device)) << where;
            EXPECT_EQ(model[owner], InUse(memory)) << where;
        } else {
            ++failures;
            EXPECT_FALSE(device.Links().Synchronized()) << where;
            // Every link the user set is still in the copy, waiting to be written.
            const Table copy = InUse(HubRecords(device));
            for (const auto& entry : model[owner]) {
                // Groups above 3 are skipped because device-side links change memory without the
                // hub knowing, so the copy need not hold them after a failed read.
                if (std::get<2>(entry.first) > 3) continue;
                const auto found = copy.find(entry.first);
                EXPECT_TRUE(found != copy.end() && found->second == entry.second) << where;
            }
        }
    }

    std::unique_ptr<TrxsimProcess> sim;
    // Created when the fixture is constructed, before SetUp connects it.
    std::shared_ptr<IZevraNetwork> network = CreateZevraNetwork();
    // Filled by SetUp and used by Pick to choose the table for each step.
    std::vector<int> tables;  // the modem, then the devices
    std::map<int, Table> model;
    std::map<int, std::string> trace;
    std::mt19937 random{seed};
    // Counted so the test can check that both outcomes really happened.
    int synchronizations = 0;
    int failures = 0;
};
}

TEST_F(ModelSyncTest, HubCopyFollowsTheDevicesThroughEditsAndFailures)
{
    // The loop stops at the first failure, so the trace shown still covers what led up to it.
    for (int step = 0; step < steps && !HasFailure(); ++step) {
        const int owner = Pick(tables);
        const double roll = std::uniform_real_distribution<double>(0, 1)(random);
        // The roll picks set with 40%, clear with 15% and device-side link with 10%. Everything
        // else is a synchronisation. For the modem, the device-side range also falls through to
        // synchronisation, so the modem synchronises more often.
        if (roll < 0.40) HubSet(owner);
        else if (roll < 0.55) HubClear(owner);
        else if (roll < 0.65 && owner != Modem) DeviceSideLink(owner);
        else Synchronize(owner, step);
    }
    // A last synchronisation without faults for every table. Each table must end equal to the
    // memory and to the model.
    for (int address : tables) {
        const std::vector<std::string> memory = SimRecords(*sim, address);
        network->Device(address).Links().Synchronize();
        EXPECT_EQ(SimRecords(*sim, address), HubRecords(network->Device(address))) << ZevraUtilities::FormatAddress(address);
        EXPECT_EQ(model[address], InUse(SimRecords(*sim, address))) << ZevraUtilities::FormatAddress(address);
    }
    // With the fixed seed, these counts show that the run covered both successful and failed
    // synchronisations.
    EXPECT_GT(synchronizations, 5);
    EXPECT_GT(failures, 2) << "the faults were injected";
}
