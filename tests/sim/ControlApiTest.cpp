// The control API's routes, answers and refusals (without the HTTP transport).
#include <gtest/gtest.h>

#include "SimTestSupport.h"
#include "common/json/json.h"
#include "sim/ControlApi.h"

using namespace simtest;

namespace {
// Wraps a braced list of name/value pairs into the ParameterMap that Handle takes.
ParameterMap Params(std::initializer_list<std::pair<const std::string, std::string>> list)
{
    return ParameterMap(list);
}

// Parses the reply body and takes it as a JSON object; every reply here, refusals included, is
// expected to be one.
json_object_node Body(const ControlReply& reply)
{
    return json_load(reply.body)->as_object();
}
}

TEST(ControlApiTest, DevicesShowsStateAndLinkRecords)
{
    Driver driver;
    ControlApi api(driver.simulator);
    // The default Driver house has the modem 11.22.33 and the on-off switch 1A.2B.3C with two link
    // records, which the checks below rely on.
    const ControlReply reply = api.Handle("GET", "/devices", {});
    ASSERT_EQ(reply.status, 200) << reply.body;
    json_object_node house = Body(reply);
    EXPECT_EQ(house.get_object("modem").get_string("address"), "11.22.33");
    EXPECT_EQ(house.get_object("modem").get_number("linkDelta"), 5);
    const json_object_node& modemRecord = house.get_object("modem").get_array("links").get_object(0);
    EXPECT_EQ(modemRecord.get_string("memory"), "3FF8");
    EXPECT_EQ(modemRecord.get_string("type"), "controller");
    const json_object_node& device = house.get_array("devices").get_object(0);
    EXPECT_EQ(device.get_string("address"), "1A.2B.3C");
    EXPECT_EQ(device.get_string("kind"), "on-off-switch");
    EXPECT_EQ(device.get_string("subcategory"), "2A");
    EXPECT_EQ(device.get_number("level"), 0);
    const json_array_node& links = device.get_array("links");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links.get_object(0).get_string("memory"), "0FFF");
    EXPECT_EQ(links.get_object(0).get_string("flags"), "A2");
    EXPECT_EQ(links.get_object(0).get_string("address"), "11.22.33");
    // The data bytes come back as decimal numbers: the record's second data byte, 1C in the link
    // memory read, is 28 here.
    EXPECT_EQ(links.get_object(0).get_array("data").get_number(1), 28);

    // Lookup ignores case: the lower-case 1a.2b.3c finds the switch, whose name is empty because
    // the house gives it none.
    EXPECT_EQ(Body(api.Handle("GET", "/device", Params({{"device", "11.22.33"}}))).get_string("kind"), "modem");
    EXPECT_EQ(Body(api.Handle("GET", "/device", Params({{"device", "1a.2b.3c"}}))).get_string("name"), "");
}

TEST(ControlApiTest, PressLinkThermostatAndModemEventsAct)
{
    // The thermostat has reporting on and a controller link to the modem in group EF, which lets
    // its temperature changes reach the modem.
    Driver driver(R"({"modem": {"address": "11.22.33"}, "devices": [
        {"address": "1A.2B.3C", "kind": "dimmer-keypad"},
        {"address": "20.00.01", "kind": "thermostat", "thermostat": {"reporting": true},
         "links": [{"type": "controller", "group": "EF", "address": "11.22.33"}]}]})");
    ControlApi api(driver.simulator);

    // A fast-on press of button 3 sends two messages from the keypad, and the reply lists group 3
    // among the groups now on.
    ControlReply reply = api.Handle("POST", "/press", Params({{"device", "1A.2B.3C"}, {"button", "3"}, {"action", "fast-on"}}));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(Body(reply).get_array("groupsOn").get_number(0), 3);
    EXPECT_EQ(driver.Messages(), "02 50 1A 2B 3C 00 00 03 CB 12 00 02 50 1A 2B 3C 00 00 03 CB 06 12");

    reply = api.Handle("POST", "/link", Params({{"device", "1A.2B.3C"}}));
    EXPECT_FALSE(Body(reply).get_bool("linked"));
    EXPECT_TRUE(driver.simulator.GetLinking().DeviceWaiting());
    // Drops whatever the link request sent, so the next check sees only the thermostat's report.
    driver.Messages();

    reply = api.Handle("POST", "/thermostat", Params({{"device", "20.00.01"}, {"temperature", "23.4"}}));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(Body(reply).get_object("thermostat").get_number("temperature"), 23.4);
    // 23.4 degrees goes out in whole degrees: 0x17 is 23.
    EXPECT_EQ(driver.Messages(), "02 50 20 00 01 11 22 33 4B 6E 17");

    EXPECT_EQ(api.Handle("POST", "/modem", Params({{"event", "held"}})).status, 200);
    EXPECT_EQ(driver.Messages(), "02 54 03");
}

TEST(ControlApiTest, FaultsAreAddedListedAndCleared)
{
    Driver driver;
    ControlApi api(driver.simulator);
    // A nak fault for one device with code FD and a count of 2; the split fault added after it
    // takes only a pause.
    ControlReply reply = api.Handle("POST", "/fault", Params({{"kind", "nak"}, {"device", "1A.2B.3C"}, {"code", "FD"}, {"count", "2"}}));
    ASSERT_EQ(reply.status, 200) << reply.body;
    api.Handle("POST", "/fault", Params({{"kind", "split"}, {"pause", "20"}}));
    // Faults are listed in the order they were added, so index 0 is the nak and index 1 the split.
    const json_array_node faults = Body(api.Handle("GET", "/faults", {})).get_array("faults");
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults.get_object(0).get_string("kind"), "nak");
    EXPECT_EQ(faults.get_object(0).get_string("device"), "1A.2B.3C");
    EXPECT_EQ(faults.get_object(0).get_string("code"), "FD");
    EXPECT_EQ(faults.get_object(0).get_number("count"), 2);
    EXPECT_EQ(faults.get_object(1).get_number("pause"), 20);

    // DELETE clears every fault at once and answers with the now empty list.
    reply = api.Handle("DELETE", "/fault", {});
    EXPECT_TRUE(Body(reply).get_array("faults").empty());
    EXPECT_TRUE(driver.simulator.Faults().Active().empty());
}

TEST(ControlApiTest, MalformedRequestsGetAJsonError)
{
    // Status 404 is used for an unknown path or device and 400 for everything else, including a
    // method the route does not allow; the '1x' case shows that trailing characters after a number
    // are refused.
    const struct {
        const char* method;
        const char* path;
        ParameterMap parameters;
        int status;
        const char* error;
    } cases[] = {
        {"GET", "/press", {}, 400, "method GET is not allowed on /press"},
        {"POST", "/nothing", {}, 404, "no resource /nothing"},
        {"GET", "/devices", Params({{"x", "1"}}), 400, "unknown parameter 'x'"},
        {"POST", "/press", Params({{"action", "on"}}), 400, "parameter 'device' is missing"},
        {"POST", "/press", Params({{"device", "zz"}, {"action", "on"}}), 400, "must be an address"},
        {"POST", "/press", Params({{"device", "99.99.99"}, {"action", "on"}}), 404, "no device 99.99.99"},
        {"POST", "/press", Params({{"device", "1A.2B.3C"}, {"action", "on"}, {"button", "2"}}), 400,
         "'button' must be a whole number 1..1"},
        {"POST", "/press", Params({{"device", "1A.2B.3C"}, {"action", "on"}, {"button", "1x"}}), 400, "'button'"},
        {"POST", "/press", Params({{"device", "1A.2B.3C"}, {"action", "toggle"}}), 400, "'action' must be"},
        {"POST", "/link", Params({{"device", "1A.2B.3C"}, {"group", "300"}}), 400, "'group'"},
        {"POST", "/thermostat", Params({{"device", "1A.2B.3C"}}), 400, "is no thermostat"},
        {"POST", "/modem", Params({{"event", "boom"}}), 400, "'event' must be"},
        {"POST", "/fault", Params({{"kind", "flood"}}), 400, "'kind' must be"},
        {"POST", "/fault", Params({{"kind", "silent"}}), 400, "needs 'device'"},
        {"POST", "/fault", Params({{"kind", "busy"}, {"device", "1A.2B.3C"}}), 400, "concerns no device"},
        {"POST", "/fault", Params({{"kind", "busy"}, {"count", "0"}}), 400, "'count' must be a whole number 1..1000"},
        {"POST", "/fault", Params({{"kind", "busy"}, {"code", "FD"}}), 400, "for nak faults only"},
        {"POST", "/fault", Params({{"kind", "nak"}, {"device", "1A.2B.3C"}, {"code", "FDD"}}), 400, "'code'"},
        {"POST", "/fault", Params({{"kind", "split"}, {"pause", "99999"}}), 400, "'pause'"},
        {"POST", "/fault", Params({{"kind", "garbage"}, {"bytes", "zz"}}), 400, "'bytes'"},
    };
    // One driver serves all cases, so the checks after the loop prove that no refused request left
    // a fault behind or sent a message.
    Driver driver;
    ControlApi api(driver.simulator);
    for (const auto& c : cases) {
        const ControlReply reply = api.Handle(c.method, c.path, c.parameters);
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path << ": " << reply.body;
        const std::string error = Body(reply).get_string("error");
        // Only a fragment has to appear in the error, so each case names just the part that tells
        // its refusal apart.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    EXPECT_TRUE(driver.simulator.Faults().Active().empty());
    EXPECT_EQ(driver.Messages(), "");
}
