// Group commands: what a pressed device sends, and how responders follow their link
// tables, for presses and for the modem's own group commands.
#include <gtest/gtest.h>

#include "SimTestSupport.h"

using namespace simtest;

namespace {
// The switch controls the modem and the dimmer in group 1; the remote controls the
// fan controller's light (button 1) and fan (button 2); the modem controls the
// dimmer, the plug-in and an absent device in group 3.
const char* LinkedHouse()
{
    // Each link has a type, group, address and three data bytes. For responders, the first data
    // byte is the level taken: the dimmer goes to 0x80 from its group-1 record and 0x40 from its
    // group-3 record. The third byte picks the load. The modem's group 3 names 30.00.00, which no
    // device has, so that member never answers.
    return R"({
      "modem": {"address": "11.22.33", "links": [
        {"type": "controller", "group": 3, "address": "20.00.01", "data": [1, 0, 0]},
        {"type": "controller", "group": 3, "address": "20.00.04", "data": [1, 0, 0]},
        {"type": "controller", "group": 3, "address": "30.00.00", "data": [1, 0, 0]}]},
      "devices": [
        {"address": "1A.2B.3C", "kind": "on-off-switch", "links": [
          {"type": "controller", "group": 1, "address": "11.22.33", "data": [1, 0, 0]},
          {"type": "controller", "group": 1, "address": "20.00.01", "data": [3, 0, 0]}]},
        {"address": "20.00.01", "kind": "dimmer", "links": [
          {"type": "responder", "group": 1, "address": "1A.2B.3C", "data": [128, 28, 1]},
          {"type": "responder", "group": 3, "address": "11.22.33", "data": [64, 28, 1]}]},
        {"address": "20.00.02", "kind": "fan-light", "links": [
          {"type": "responder", "group": 1, "address": "20.00.03", "data": [255, 28, 1]},
          {"type": "responder", "group": 2, "address": "20.00.03", "data": [170, 28, 2]}]},
        {"address": "20.00.03", "kind": "mini-remote-4", "links": [
          {"type": "controller", "group": 1, "address": "20.00.02", "data": [3, 0, 0]},
          {"type": "controller", "group": 2, "address": "20.00.02", "data": [3, 0, 0]}]},
        {"address": "20.00.04", "kind": "on-off-plugin", "links": [
          {"type": "responder", "group": 3, "address": "11.22.33", "data": [255, 28, 1]}]}
      ]
    })";
}
}

TEST(GroupTrafficTest, PressSendsTheDocumentedMessagesAndRespondersFollow)
{
    Driver driver(LinkedHouse());
    // Press takes the device, the button/group and cmd1, and returns the responders that followed.
    // The first message goes to 00 00 01, the group number. A cleanup follows for each controller
    // record of the switch in table order (modem, then dimmer), with cmd2 01 naming the group. A
    // final group message carries 06 and the command 11.
    const std::vector<DeviceAddress> followed =
        driver.simulator.Press(driver.Device("1A.2B.3C"), 1, 0x11);
    // The modem passes on group messages, the cleanup to the dimmer among them.
    EXPECT_EQ(driver.Messages(),
              "02 50 1A 2B 3C 00 00 01 CB 11 00 02 50 1A 2B 3C 11 22 33 4B 11 01 02 50 1A 2B 3C 20 00 01 4B 11 01"
              " 02 50 1A 2B 3C 00 00 01 CB 06 11");
    EXPECT_EQ(driver.Device("1A.2B.3C").Level(), 0xFF);
    EXPECT_EQ(driver.Device("20.00.01").Level(), 0x80) << "the on-level of its responder record";
    // The modem gets a cleanup but is not counted as a follower. The plug holds only a group-3
    // record from the modem, so the switch does not move it.
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_EQ(followed[0], DeviceAddress(0x200001));
    EXPECT_EQ(driver.Device("20.00.04").Level(), 0x00) << "not linked to the switch";

    // 13 in place of 11 runs the same sequence and turns the dimmer off.
    driver.simulator.Press(driver.Device("1A.2B.3C"), 1, 0x13);
    EXPECT_EQ(driver.Messages(),
              "02 50 1A 2B 3C 00 00 01 CB 13 00 02 50 1A 2B 3C 11 22 33 4B 13 01 02 50 1A 2B 3C 20 00 01 4B 13 01"
              " 02 50 1A 2B 3C 00 00 01 CB 06 13");
    EXPECT_EQ(driver.Device("20.00.01").Level(), 0x00);
}

// A responder record's third data byte picks the load: 2 is the fan.
TEST(GroupTrafficTest, ResponderRecordsPickTheLoadThatFollows)
{
    // Button 2 uses the fan controller's record [170, 28, 2], so only the fan load goes to 0xAA.
    // Button 1 uses [255, 28, 1] for the light. Command 14 on button 2 turns the fan off and
    // leaves the light at 0xFF.
    Driver driver(LinkedHouse());
    SimDevice& remote = driver.Device("20.00.03");
    SimDevice& fan = driver.Device("20.00.02");
    driver.simulator.Press(remote, 2, 0x11);
    EXPECT_EQ(fan.Level(SimDevice::FanLoad), 0xAA);
    EXPECT_EQ(fan.Level(SimDevice::MainLoad), 0x00);
    driver.simulator.Press(remote, 1, 0x11);
    EXPECT_EQ(fan.Level(SimDevice::MainLoad), 0xFF);
    driver.simulator.Press(remote, 2, 0x14);
    EXPECT_EQ(fan.Level(SimDevice::FanLoad), 0x00);
    EXPECT_EQ(fan.Level(SimDevice::MainLoad), 0xFF);
    // The remote tracks its own on state per button: button 1 was last turned on, button 2 off.
    EXPECT_TRUE(remote.GroupOn(1));
    EXPECT_FALSE(remote.GroupOn(2));
    EXPECT_EQ(driver.Device("1A.2B.3C").Level(), 0x00) << "the remote controls nothing else";
}

TEST(GroupTrafficTest, ModemGroupCommandMovesRespondersAndReportsTheCleanups)
{
    Driver driver(LinkedHouse());
    // The modem's own cleanups do not appear as messages. Only members that did not answer are
    // reported, one 56 each, here 30.00.00, followed by 58 06. The dimmer takes 0x40 and the plug
    // 0xFF from their group-3 records, while the switch is no member.
    EXPECT_EQ(driver.Command("61 03 11 FF"), "02 61 03 11 FF 06");
    EXPECT_EQ(driver.Messages(), "02 56 01 03 30 00 00 02 58 06") << "30.00.00 is not in the house";
    EXPECT_EQ(driver.Device("20.00.01").Level(), 0x40);
    EXPECT_EQ(driver.Device("20.00.04").Level(), 0xFF);
    EXPECT_EQ(driver.Device("1A.2B.3C").Level(), 0x00);

    // With the plug silenced for this one command, it is reported too. The 56 messages follow the
    // modem's record order, so 20.00.04 comes before 30.00.00.
    driver.simulator.Faults().Add(Fault{FaultKind::Silent, 1, DeviceAddress(0x200004)});
    driver.Command("61 03 13 00");
    EXPECT_EQ(driver.Messages(), "02 56 01 03 20 00 04 02 56 01 03 30 00 00 02 58 06");
    EXPECT_EQ(driver.Device("20.00.01").Level(), 0x00);

    // No record has group 7, so nothing is sent and only the 58 06 status follows.
    driver.Command("61 07 13 00");
    EXPECT_EQ(driver.Messages(), "02 58 06") << "a group without members";
}
