// Linking a device with the modem, from either side, and deleting the link.
#include <gtest/gtest.h>

#include "SimTestSupport.h"

using namespace simtest;

namespace {
const DeviceAddress modemAddress(0x112233);
const DeviceAddress plugAddress(0x200004);

// The plug's JSON is spliced in just before the switch's entry in SmallHouse's text. If that exact
// text were absent, find would return npos, and std::string::insert would throw std::out_of_range.
std::string HouseWithPlug()
{
    std::string house = SmallHouse();
    const std::string plug = R"({"address": "20.00.04", "kind": "on-off-plugin", "engine": 1, "firmware": "41"}, )";
    house.insert(house.find("{\"address\": \"1A.2B.3C\""), plug);
    return house;
}
}

// The hub's LinkTrx: the modem waits as controller, then the device is told to join.
TEST(LinkingTest, HubLinksADeviceWithTheModemAsController)
{
    Driver driver(HouseWithPlug());
    SimModem& modem = driver.simulator.GetHouse().Modem();
    SimDevice& plug = driver.Device("20.00.04");
    const std::uint8_t modemDelta = modem.Links().LinkDelta();

    // 64 01 01 puts the modem in linking mode as controller of group 1. It is acknowledged but
    // sends nothing until a device joins.
    EXPECT_EQ(driver.Command("64 01 01"), "02 64 01 01 06");
    EXPECT_EQ(driver.Messages(), "");
    // The plug answers the 09 01 command with an ack (flags 2B). The modem then reports 53 with
    // code 01, group 01, the plug's address and identity. The identity ends in the firmware 41 set
    // above.
    driver.Command("62 20 00 04 0F 09 01");
    EXPECT_EQ(driver.Messages(), "02 50 20 00 04 11 22 33 2B 09 01 02 53 01 01 20 00 04 02 09 41");

    const int index = modem.Links().Find(true, 1, plugAddress);
    ASSERT_GE(index, 0);
    EXPECT_EQ(modem.Links().Record(index).data1, 0x01);
    EXPECT_GE(plug.Links().Find(false, 1, modemAddress), 0);
    // Exactly one record was added to the modem, so its change counter rises by exactly one.
    EXPECT_EQ(modem.Links().LinkDelta(), modemDelta + 1);
    EXPECT_FALSE(driver.simulator.GetLinking().ModemWaiting());
    EXPECT_FALSE(driver.simulator.GetLinking().DeviceWaiting());
}

// A device whose set button is held waits until the modem enters linking mode.
TEST(LinkingTest, DeviceThatWaitsFirstLinksWhenTheModemStarts)
{
    Driver driver(HouseWithPlug());
    SimDevice& plug = driver.Device("20.00.04");
    // With the modem not waiting, HoldSetButton returns false and the plug only broadcasts. The to
    // bytes of that broadcast carry its identity 02 09 41.
    EXPECT_FALSE(driver.simulator.HoldSetButton(plug, 1));
    EXPECT_EQ(driver.Messages(), "02 50 20 00 04 02 09 41 8B 01 00");

    // Code 00 makes the modem the responder. Its record therefore has data1 FF, and the plug holds
    // the controller record.
    driver.Command("64 00 01");
    EXPECT_EQ(driver.Messages(), "02 53 00 01 20 00 04 02 09 41");
    SimModem& modem = driver.simulator.GetHouse().Modem();
    const int index = modem.Links().Find(false, 1, plugAddress);
    ASSERT_GE(index, 0);
    EXPECT_EQ(modem.Links().Record(index).data1, 0xFF);
    EXPECT_GE(plug.Links().Find(true, 1, modemAddress), 0);
}

TEST(LinkingTest, LinkingTwiceKeepsOneRecordPerLink)
{
    // The default house already links the switch both ways in group 1.
    Driver driver;  // the switch is linked both ways in group 1 already
    SimModem& modem = driver.simulator.GetHouse().Modem();
    const int end = modem.Links().EndIndex();
    driver.Command("64 01 01");
    EXPECT_TRUE(driver.simulator.HoldSetButton(driver.Device("1A.2B.3C"), 1));
    // Linking again adds no records on either side: the modem's table end is unchanged and the
    // switch keeps two.
    EXPECT_EQ(modem.Links().EndIndex(), end);
    EXPECT_EQ(driver.Device("1A.2B.3C").Links().EndIndex(), 2);
}

TEST(LinkingTest, UnlinkingModeDeletesTheLinksOnBothSides)
{
    Driver driver;
    // Code FF is unlinking mode. The 53 report carries FF in the code position, and both tables
    // end with no records in use.
    driver.Command("64 FF 01");
    EXPECT_TRUE(driver.simulator.HoldSetButton(driver.Device("1A.2B.3C"), 1));
    EXPECT_EQ(driver.Messages(), "02 50 1A 2B 3C 02 2A 45 8B 01 00 02 53 FF 01 1A 2B 3C 02 2A 45");
    EXPECT_TRUE(driver.simulator.GetHouse().Modem().Links().InUse().empty());
    EXPECT_TRUE(driver.Device("1A.2B.3C").Links().InUse().empty());
}

TEST(LinkingTest, UnknownLinkCodeIsRefusedAndCancelStopsWaiting)
{
    Driver driver(HouseWithPlug());
    // An unknown code gets status 15 and does not start waiting.
    EXPECT_EQ(driver.Command("64 05 01"), "02 64 05 01 15");
    EXPECT_FALSE(driver.simulator.GetLinking().ModemWaiting());
    driver.Command("64 01 01");
    // 65 cancels the waiting started by 64 01 01. The later button hold therefore only broadcasts,
    // and no 53 follows.
    EXPECT_EQ(driver.Command("65"), "02 65 06");
    driver.simulator.HoldSetButton(driver.Device("20.00.04"), 1);
    EXPECT_EQ(driver.Messages(), "02 50 20 00 04 02 09 41 8B 01 00") << "no link report";
}
