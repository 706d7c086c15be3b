// Loading houses: the demo house, and clear errors for bad files.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "common/Exception.h"
#include "sim/HouseFile.h"

using namespace trxsim;

TEST(HouseFileTest, DemoHouseHasEveryKindLinkedWithTheModem)
{
    // HUB_SOURCE_DIR is a compile-time definition giving the source root, so the demo file is read
    // from the source tree wherever the tests run.
    const House house = HouseFile::Load(std::string(HUB_SOURCE_DIR) + "/sim/houses/demo.json");
    std::set<std::string> kinds;
    for (const SimDevice* device : house.Devices()) {
        kinds.insert(device->Kind().name);
        // Find(true, ...) looks for a controller record, so each device must control the modem in
        // group 1.
        EXPECT_GE(device->Links().Find(true, 1, house.Modem().Address()), 0) << device->Address().ToString();
    }
    // Every kind listed by DeviceKind::Names must appear at least once in the demo house.
    for (const std::string& name : DeviceKind::Names()) EXPECT_TRUE(kinds.count(name)) << name;
    EXPECT_FALSE(house.Modem().Links().InUse().empty());
    EXPECT_EQ(house.Modem().Links().LinkDelta(), 5);
}

TEST(HouseFileTest, ReadsIdentityStateAndLinks)
{
    // Parse takes the JSON text and a name used only in error messages. Numbers may be decimal or
    // hex strings: firmware 155 gives 0x9B, "45" gives 0x45, "AA" gives 0xAA, "EF" gives 0xEF and
    // "1C" gives 0x1C. temperature 72.5 is kept as tenths, 725.
    const House house = HouseFile::Parse(R"({
      "modem": {"address": "11.22.33", "subcategory": "15", "firmware": 155, "configuration": "40"},
      "devices": [
        {"address": "1A.2B.3C", "kind": "fan-light", "name": "Fan", "firmware": "45", "engine": 1,
         "level": 128, "fan": "AA", "linkDelta": 9, "links": [
           {"type": "responder", "group": 1, "address": "11.22.33", "data": [255, "1C", 1]},
           {"type": "free"},
           {"type": "controller", "group": "EF", "address": "11.22.33"}]},
        {"address": "20.00.01", "kind": "thermostat",
         "thermostat": {"mode": "cool", "fan": "on", "units": "fahrenheit", "temperature": 72.5, "reporting": true}}
      ]})",
                                         "inline");
    EXPECT_EQ(house.Modem().GetIdentity().firmware, 0x9B);
    // The modem's configuration "40" is what makes MonitorMode true.
    EXPECT_TRUE(house.Modem().MonitorMode());
    const SimDevice& fan = *house.Find(DeviceAddress(0x1A2B3C));
    // Category and subcategory come from the kind fan-light alone, since the file gives neither
    // for this device. The error test below confirms 01/2E is fan-light.
    EXPECT_EQ(fan.GetIdentity().category, 0x01);
    EXPECT_EQ(fan.GetIdentity().subcategory, 0x2E);
    EXPECT_EQ(fan.GetIdentity().firmware, 0x45);
    // This device has engine 1 and is expected to need no checksum.
    EXPECT_FALSE(fan.NeedsChecksum());
    EXPECT_EQ(fan.Level(SimDevice::MainLoad), 128);
    EXPECT_EQ(fan.Level(SimDevice::FanLoad), 0xAA);
    EXPECT_EQ(fan.Links().LinkDelta(), 9) << "as written, not counted up by loading";
    EXPECT_EQ(fan.Links().Record(0).data2, 0x1C);
    EXPECT_EQ(fan.Links().Record(1).flags, LinkRecord::Free);
    EXPECT_EQ(fan.Links().Record(2).group, 0xEF);
    // The free record still counts toward the table's end, so three written records give EndIndex
    // 3.
    EXPECT_EQ(fan.Links().EndIndex(), 3);
    const ThermostatState& thermostat = *house.Find(DeviceAddress(0x200001))->Thermostat();
    EXPECT_EQ(thermostat.system, ThermostatState::SystemMode::Cool);
    EXPECT_TRUE(thermostat.fanOn);
    EXPECT_FALSE(thermostat.celsius);
    EXPECT_EQ(thermostat.temperatureTenths, 725);
    EXPECT_TRUE(thermostat.reporting);
}

TEST(HouseFileTest, BadFilesSayWhatAndWhere)
{
    const std::string modem = R"("modem": {"address": "11.22.33"})";
    auto withDevice = [&](const std::string& device) { return "{" + modem + R"(, "devices": [)" + device + "]}"; };
    // Each message is a substring of the error, so only its distinctive part is checked. The paths
    // shown, such as devices[0] (1A.2B.3C).links[0].data, locate the fault. linkDelta 0 is refused
    // here, while LinkMemory::SetLinkDelta ignores 0.
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"not json", "House file 'bad.json': not valid JSON"},
        {"[]", "the top level: must be an object"},
        {"{}", "'modem' is missing"},
        {R"({"modem": {"address": "11.22.33"}, "rooms": []})", "the top level: unknown member 'rooms'"},
        {R"({"modem": {"address": "112233"}})", "modem.address: must be an address such as \"1A.2B.3C\""},
        {R"({"modem": {"address": "11.22.33", "category": "01"}})", "modem.category: a modem's category is 03"},
        {"{" + modem + R"(, "devices": {}})", "devices: must be an array"},
        {withDevice(R"({"address": "1A.2B.3C", "kind": "lamp"})"),
         "devices[0] (1A.2B.3C).kind: 'lamp' is not one of: on-off-switch, on-off-plugin"},
        {withDevice(R"({"address": "1A.2B.3C"})"), "devices[0] (1A.2B.3C).kind: '' is not one of"},
        {withDevice(R"({"kind": "dimmer"})"), "devices[0]: 'address' is missing"},
        {withDevice(R"({"address": "1A.2B.3C", "kind": "dimmer", "subcategory": "2E"})"),
         "devices[0] (1A.2B.3C): category 01 subcategory 2E is fan-light, not dimmer"},
        {withDevice(R"({"address": "1A.2B.3C", "kind": "dimmer"}, {"address": "1A.2B.3C", "kind": "dimmer"})"),
         "devices[1]: address 1A.2B.3C is taken by another device"},
        {withDevice(R"({"address": "11.22.33", "kind": "dimmer"})"), "address 11.22.33 is taken by the modem"},
        {withDevice(R"({"address": "1A.2B.3C", "kind": "dimmer", "levle": 3})"), "unknown member 'levle'"},
        {withDevice(R"({"address": "1A.2B.3C", "kind": "motion-sensor", "level": 3})"),
         ".level: a motion-sensor has no load"},
        {withDevice(R"({"address": "1A.2B.3C", "kind": "dimmer", "level": 300})"),
         "(1A.2B.3C).level: must be a whole number 0..255"},
        {withDevice(R"({"address": "1A.2B.3C", "kind": "dimmer", "firmware": "XYZ"})"),
         ".firmware: must be a number 0..255 or a hexadecimal byte"},
        {withDevice(R"({"address": "1A.2B.3C", "kind": "dimmer", "thermostat": {}})"),
         ".thermostat: a dimmer is no thermostat"},
        {withDevice(R"({"address": "1A.2B.3C", "kind": "thermostat", "thermostat": {"humidity": 120}})"),
         ".thermostat.humidity: must lie between 0 and 100"},
        {withDevice(R"({"address": "1A.2B.3C", "kind": "thermostat", "thermostat": {"mode": "warm"}})"),
         ".thermostat.mode: must be"},
        {withDevice(R"({"address": "1A.2B.3C", "kind": "dimmer", "links": [{"type": "both", "address": "11.22.33"}]})"),
         "(1A.2B.3C).links[0].type: must be \"controller\", \"responder\" or \"free\""},
        {withDevice(R"({"address": "1A.2B.3C", "kind": "dimmer", "links": [{"type": "responder"}]})"),
         ".links[0]: 'address' is missing"},
        {withDevice(R"({"address": "1A.2B.3C", "kind": "dimmer",
                        "links": [{"type": "responder", "address": "11.22.33", "data": [1, 2]}]})"),
         ".links[0].data: must be an array of three bytes"},
        {withDevice(R"({"address": "1A.2B.3C", "kind": "dimmer", "linkDelta": 0})"), ".linkDelta: is never 0"},
    };
    for (const auto& c : cases) {
        try {
            HouseFile::Parse(c.text, "bad.json");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const Exception& e) {
            // rfind with start 0 can only match at position 0, so this checks that every message
            // begins with the file prefix.
            EXPECT_EQ(e.Message().rfind("House file 'bad.json': ", 0), 0u) << e.Message();
            EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
        }
    }
}

TEST(HouseFileTest, RefusesTablesLargerThanTheMemoryAndMissingFiles)
{
    std::string links;
    // The table holds 51 free records, one more than the 50 this device's memory holds. Free
    // entries count toward the limit.
    for (int i = 0; i < 51; ++i) links += std::string(i ? ", " : "") + R"({"type": "free"})";
    try {
        HouseFile::Parse(R"({"modem": {"address": "11.22.33"}, "devices": [
            {"address": "1A.2B.3C", "kind": "leak-sensor", "links": [)" + links + "]}]}",
                         "big.json");
        ADD_FAILURE() << "51 records accepted";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("has 51 records, the memory holds 50"), std::string::npos) << e.Message();
    }
    try {
        HouseFile::Load("missing.json");
        ADD_FAILURE() << "a missing file loaded";
    } catch (const Exception& e) {
        // An unopenable file gives exactly the prefix and "cannot be opened", with nothing else
        // appended.
        EXPECT_EQ(e.Message(), "House file 'missing.json': cannot be opened");
    }
}
