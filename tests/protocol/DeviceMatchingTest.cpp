/*
 * Loads one small configuration of behaviors, root device commands, a modem command and four
 * device types, then checks how a device identity is matched to a type and how that type's
 * commands are chosen. Types are tried in the config's order and the first whose DevCat range or
 * list fits wins. Commands come from the matched type's behaviors before the root commands, and
 * each is filtered by its own DevCat and firmware ranges. Every test reads the config built in
 * SetUp, and StepName names the first message step of a chosen command so a test can tell which
 * definition a device got.
 */
#include <gtest/gtest.h>

#include "dwserver/protocol/ZevraConfig.h"
#include "tests/protocol/ProtocolTestSupport.h"

using namespace Zevra;

namespace {

// Commands named after where they come from, so a test can see which one a device got.
class DeviceMatching : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture log;
        // Dimmer, Plain and Other all cover DevCat 01 and appear in that order, so the matching
        // order decides which type such a device gets.
        LoadConfigText(config, R"(<Config>
          <SendTemplate Name="S" MessageId="62" />
          <Behavior Name="Dimmable">
            <DeviceCommand Name="On" Input="OnLevel"><Message Send="S" Ack="None" Name="DimmableOn" /></DeviceCommand>
          </Behavior>
          <Behavior Name="Keypad">
            <DeviceCommand Name="Beep"><Message Send="S" Ack="None" Name="KeypadBeep" /></DeviceCommand>
          </Behavior>
          <DeviceCommand Name="On" DevCat="01"><Message Send="S" Ack="None" Name="RootOn01" /></DeviceCommand>
          <DeviceCommand Name="On"><Message Send="S" Ack="None" Name="RootOnAny" /></DeviceCommand>
          <DeviceCommand Name="Beep" FirmwareVersion="40-"><Message Send="S" Ack="None" Name="NewBeep" /></DeviceCommand>
          <TrxCommand Name="Startup"><Message Send="S" Ack="None" Name="TrxStartup" /></TrxCommand>
          <DeviceType Name="Modem" DevCat="03" Links="0" SKU="M" />
          <DeviceType Name="Dimmer" DevCat="01" Behaviors="Dimmable keypad" Groups="2" Links="#10" LinkAddress="0FFF" SKU="D" Checksum="True" />
          <DeviceType Name="Plain" DevCat="01-02" Links="0" />
          <DeviceType Name="Other" DevCat="01 04" Links="0" />
        </Config>)");
        // Any ERROR the loader logs fails the setup and prints the captured log text.
        ASSERT_FALSE(log.Contains("ERROR")) << log.Text();
    }

    // Gives an empty string when the type has no command of that name; otherwise it gives the Name
    // of the command's first message step, which the config sets to say where the command came
    // from.
    std::string StepName(const ZevraDeviceTypeInfo& info, const std::string& command) const
    {
        auto it = info.commands.find(command);
        return it == info.commands.end() ? std::string() : it->second->MessageTemplate(0).Name();
    }

    ZevraConfig config;
};

TEST_F(DeviceMatching, FirstTypeWhoseRangesFitWins)
{
    const struct {
        ZevraDeviceIdentity identity;
        const char* type;
    } cases[] = {
        {ZevraDeviceIdentity(0x01, 0x20, 0x45), "Dimmer"},
        {ZevraDeviceIdentity(0x02, 0x2A, 0x45), "Plain"},
        {ZevraDeviceIdentity(0x04, 0x00, 0x00), "Other"},
        {ZevraDeviceIdentity(0x03, 0x15, 0x9B), "Modem"},
    };
    for (const auto& c : cases) {
        ZevraDeviceTypeInfo info;
        ASSERT_TRUE(config.MatchDeviceTemplate(c.identity, false, info)) << c.type;
        EXPECT_EQ(c.type, info.name);
    }

    ZevraDeviceTypeInfo untouched;
    untouched.name = "Before";
    // A failed match must leave the info as it was, which the preset name shows.
    EXPECT_FALSE(config.MatchDeviceTemplate(ZevraDeviceIdentity(0x05, 0, 0), false, untouched));
    EXPECT_EQ("Before", untouched.name);
}

TEST_F(DeviceMatching, InfoTakesIdentitySkuGroupsBehaviorsAndProperties)
{
    ZevraDeviceTypeInfo info;
    // A command placed in info beforehand must be gone after matching, so matching replaces the
    // command map instead of adding to it.
    info.commands.emplace("Stale", config.DeviceCommands()[0]);
    // The SKU passed in is not kept; afterwards the identity carries the matched type's SKU D and
    // otherwise equals the one looked up.
    ASSERT_TRUE(config.MatchDeviceTemplate(ZevraDeviceIdentity(0x01, 0x20, 0x45, "ignored"), false, info));
    EXPECT_EQ(ZevraDeviceIdentity(0x01, 0x20, 0x45), info.identity);
    EXPECT_EQ("D", info.identity.Sku());
    EXPECT_EQ(2, info.groups);
    EXPECT_EQ(2u, info.behaviors.size());
    EXPECT_TRUE(info.behaviors.count("KEYPAD"));  // the set ignores case
    EXPECT_FALSE(info.commands.count("Stale"));
    // Links='#10' is decimal and becomes Device.LinkMemorySize 10, and Checksum='True' becomes the
    // constant 1.
    EXPECT_EQ(10, info.properties.Value("Device.LinkMemorySize"));
    EXPECT_EQ(1, info.properties.Value("Device.Checksum"));
    EXPECT_TRUE(info.properties.Constant("Device.Checksum"));
}

TEST_F(DeviceMatching, CommandSelectionByBehaviorThenRanges)
{
    ZevraDeviceTypeInfo dimmer;
    // Firmware 0x45 falls in NewBeep's open-ended range 40-, so the Dimmer gets a Beep from the
    // root commands.
    config.MatchDeviceTemplate(ZevraDeviceIdentity(0x01, 0x20, 0x45), false, dimmer);
    EXPECT_EQ("DimmableOn", StepName(dimmer, "on"));   // the behavior's command overrides the root ones
    EXPECT_EQ("NewBeep", StepName(dimmer, "Beep"));    // "keypad" is not exactly "Keypad"

    ZevraDeviceTypeInfo plain01;
    config.MatchDeviceTemplate(ZevraDeviceIdentity(0x01, 0x20, 0x10), false, plain01);
    // Still the Dimmer type, but now firmware 10 is below the NewBeep range.
    EXPECT_EQ("", StepName(plain01, "Beep"));

    // DevCat 02 matches Plain, which has no behaviors; RootOn01 is limited to DevCat 01, so the
    // unrestricted RootOnAny is taken.
    ZevraDeviceTypeInfo plain02;
    config.MatchDeviceTemplate(ZevraDeviceIdentity(0x02, 0x2A, 0x45), false, plain02);
    EXPECT_EQ("RootOnAny", StepName(plain02, "On"));

    ZevraDeviceTypeInfo other01;
    // Calling MatchDeviceCommands directly, with no behaviors and only the root device commands,
    // isolates how root commands of one name are chosen; TrxCommands are not among them, so
    // Startup never appears.
    config.MatchDeviceCommands(ZevraDeviceIdentity(0x01, 0, 0), NameSet(), config.DeviceCommands(), other01.commands);
    EXPECT_EQ("RootOn01", StepName(other01, "On"));  // among root commands of one name, the first that fits
    EXPECT_FALSE(other01.commands.count("Startup"));
}

TEST_F(DeviceMatching, DevicesOfOneIdentityShareOneType)
{
    const ZevraDeviceIdentity dimmer(0x01, 0x20, 0x45);
    // DeviceType hands out one shared object per identity and modem flag: two lookups of one
    // device give the same pointer, a different firmware or the modem flag gives another, and an
    // identity no type fits gives null.
    const auto shared = config.DeviceType(dimmer, false);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared, config.DeviceType(dimmer, false));
    EXPECT_NE(shared, config.DeviceType(ZevraDeviceIdentity(0x01, 0x20, 0x10), false));  // other firmware, other commands
    EXPECT_NE(shared, config.DeviceType(dimmer, true));                                  // as the modem
    EXPECT_EQ(nullptr, config.DeviceType(ZevraDeviceIdentity(0x05, 0, 0), false));

    // What matching gives, with each command's name and input listed in the commands' order.
    ZevraDeviceTypeInfo matched;
    ASSERT_TRUE(config.MatchDeviceTemplate(dimmer, false, matched));
    EXPECT_EQ(matched.name, shared->name);
    EXPECT_EQ("D", shared->identity.Sku());
    // commandInfos must follow matched.commands entry for entry, with the same count and order and
    // the same names and inputs.
    ASSERT_EQ(matched.commands.size(), shared->commandInfos.size());
    std::size_t i = 0;
    for (const auto& command : matched.commands) {
        EXPECT_EQ(command.second->Name(), shared->commandInfos[i].Command());
        EXPECT_EQ(command.second->Input(), shared->commandInfos[i].Input());
        ++i;
    }
}

TEST_F(DeviceMatching, TheModemGetsTheModemCommands)
{
    ZevraDeviceTypeInfo modem;
    // With the modem flag set, matching yields only the TrxCommand definitions, here the single
    // Startup command, and none of the device commands.
    ASSERT_TRUE(config.MatchDeviceTemplate(ZevraDeviceIdentity(0x03, 0x15, 0x9B), true, modem));
    EXPECT_EQ(1u, modem.commands.size());
    EXPECT_EQ("TrxStartup", StepName(modem, "Startup"));
}

}
