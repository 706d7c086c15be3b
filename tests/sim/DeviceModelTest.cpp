// How devices answer the hub's direct commands, and what the commands change.
#include <gtest/gtest.h>

#include "SimTestSupport.h"
#include "sim/DeviceCommandHandler.h"

using namespace simtest;

namespace {
// One device of every kind with a load, a thermostat and a sensor, each with engine
// version 01 (no checksum) unless the kind always checks.
const char* Household()
{
    // 20.00.05 is the only device with engine 2, and the dimmer 20.00.01 starts at level 64, which
    // later expectations build on.
    return R"({
      "modem": {"address": "11.22.33"},
      "devices": [
        {"address": "1A.2B.3C", "kind": "on-off-switch", "engine": 1},
        {"address": "20.00.01", "kind": "dimmer", "engine": 1, "level": 64, "onLevel": 200},
        {"address": "20.00.02", "kind": "fan-light", "engine": 1},
        {"address": "20.00.03", "kind": "thermostat", "firmware": "45",
         "thermostat": {"mode": "heat", "cool": 24, "heat": 20, "temperature": 21.5, "humidity": 40,
                        "heating": true, "setback": 3, "minimumOnOff": 1}},
        {"address": "20.00.04", "kind": "motion-sensor", "engine": 1},
        {"address": "20.00.05", "kind": "dimmer", "engine": 2}
      ]
    })";
}

// Builds a device's reply to the modem 11.22.33 with flags 2B, the form every acknowledgement in
// these tests takes.
std::string Ack(const std::string& from, const std::string& cmd1, const std::string& cmd2)
{
    return "02 50 " + from + " 11 22 33 2B " + cmd1 + " " + cmd2;
}
}

// The commands go in order to one house; each device answers with one ACK or NAK
// (and no more) and ends at the given level.
TEST(DeviceModelTest, LoadCommandsSetTheLevelAndAcknowledgeIt)
{
    const struct {
        const char* address;
        const char* command;  // Cmd1 Cmd2
        const char* reply;    // flags Cmd1 Cmd2
        int level;
    } cases[] = {
        {"1A 2B 3C", "11 FF", "2B 11 FF", 0xFF},
        {"1A 2B 3C", "11 40", "2B 11 FF", 0xFF},  // a switch knows only full on
        {"1A 2B 3C", "13 00", "2B 13 00", 0x00},
        {"1A 2B 3C", "12 FF", "2B 12 FF", 0xFF},
        {"1A 2B 3C", "14 00", "2B 14 00", 0x00},
        {"1A 2B 3C", "15 00", "AB 15 FB", 0x00},  // no dimming on a switch
        {"20 00 01", "11 80", "2B 11 80", 0x80},
        {"20 00 01", "15 00", "2B 15 00", 0x88},
        {"20 00 01", "16 00", "2B 16 00", 0x80},
        {"20 00 01", "12 FF", "2B 12 FF", 0xFF},
        {"20 00 01", "14 00", "2B 14 00", 0x00},
        {"20 00 01", "16 00", "2B 16 00", 0x00},  // no lower than off
        {"20 00 04", "11 FF", "AB 11 FB", -1},    // a sensor switches nothing
        {"20 00 01", "7E 00", "AB 7E FB", -1},    // unknown command
    };
    // One driver runs all cases, so each level follows from the previous command to the same
    // device: after 11 80 sets 0x80, 15 00 brightens to 0x88 and 16 00 brings it back to 0x80.
    Driver driver(Household());
    for (const auto& c : cases) {
        const std::string to = c.address;
        // The modem first echoes the sent command with 06 appended; the device's single reply is
        // then read through Messages.
        EXPECT_EQ(driver.Command("62 " + to + " 0F " + c.command), "02 62 " + to + " 0F " + c.command + " 06");
        EXPECT_EQ(driver.Messages(), "02 50 " + to + " 11 22 33 " + c.reply) << to << " " << c.command;
        const Bytes address = Hex(to);
        if (c.level >= 0) {
            EXPECT_EQ(driver.simulator.GetHouse().Find(DeviceAddress(address[0], address[1], address[2]))->Level(),
                      c.level)
                << to << " " << c.command;
        }
    }
}

TEST(DeviceModelTest, ManualDimmingMovesTheLevelWhenItStops)
{
    Driver driver(Household());
    driver.Command("62 20 00 01 0F 17 01");
    driver.Command("62 20 00 01 0F 18 00");
    // The 17 01 / 18 00 pair moves the level from 64 up by four DimSteps, and the 17 00 / 18 00
    // pair takes the same four steps back down.
    EXPECT_EQ(driver.Device("20.00.01").Level(), 64 + 4 * SimDevice::DimStep);
    driver.Command("62 20 00 01 0F 17 00");
    driver.Command("62 20 00 01 0F 18 00");
    EXPECT_EQ(driver.Device("20.00.01").Level(), 64);
}

TEST(DeviceModelTest, AnswersIdentityEngineFlagsAndStatus)
{
    Driver driver(Household());
    driver.Command("62 1A 2B 3C 0F 10 00");
    // The acknowledgement comes first, then an announcement; the switch's has Cmd1 01 and the
    // sensor's 02.
    EXPECT_EQ(driver.Messages(), Ack("1A 2B 3C", "10", "00") + " 02 50 1A 2B 3C 02 2A 41 8B 01 00");
    driver.Command("62 20 00 04 0F 10 00");
    EXPECT_EQ(driver.Messages(), Ack("20 00 04", "10", "00") + " 02 50 20 00 04 10 01 41 8B 02 00")
        << "a sensor announces itself as a controller";
    driver.Command("62 1A 2B 3C 0F 0D 00");
    EXPECT_EQ(driver.Messages(), Ack("1A 2B 3C", "0D", "01"));
    driver.Command("62 1A 2B 3C 0F 1F 00");
    EXPECT_EQ(driver.Messages(), Ack("1A 2B 3C", "1F", "00"));
    driver.Command("62 20 00 01 0F 1F 01");
    EXPECT_EQ(driver.Messages(), Ack("20 00 01", "1F", "01"));
    driver.Command("62 20 00 01 0F 19 00");
    // 0x40 is the dimmer's starting level 64, and 01 is the link delta it has before any link
    // write.
    EXPECT_EQ(driver.Messages(), Ack("20 00 01", "01", "40")) << "Cmd1 is the link delta, Cmd2 the level";
    driver.Command("62 20 00 01 0F 30 00");
    EXPECT_EQ(driver.Messages(), Ack("20 00 01", "30", "00"));
}

TEST(DeviceModelTest, ReportsExtendedProperties)
{
    Driver driver(Household());
    // The last byte is the checksum, which makes the sum from Cmd1 to the end zero modulo 256, so
    // 2E alone needs D2.
    driver.Command("62 20 00 01 1F 2E 00 00 00 00 00 00 00 00 00 00 00 00 00 00 D2");
    // The reply carries the on-level 200 as C8 and ends with its own checksum, 6E, by the same
    // rule.
    EXPECT_EQ(driver.Messages(), Ack("20 00 01", "2E", "00") +
                                     " 02 51 20 00 01 11 22 33 1B 2E 00 00 01 1C C8 7F 00 00 00 00 00 00 00 00 6E");
}

// Devices with engine version 02 check the checksum and want checksum commands in
// the extended form; older ones do not care.
TEST(DeviceModelTest, ChecksumRulesFollowTheEngineVersion)
{
    const struct {
        const char* command;
        const char* reply;
    } cases[] = {
        {"62 20 00 05 1F 09 01 00 00 00 00 00 00 00 00 00 00 00 00 00 F6", "2B 09 01"},
        {"62 20 00 05 1F 09 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "AB 09 FD"},
        {"62 20 00 05 0F 09 01", "AB 09 FD"},
        {"62 20 00 05 0F 11 FF", "2B 11 FF"},  // plain commands stay standard
        {"62 20 00 01 1F 09 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "2B 09 01"},
        {"62 20 00 01 0F 09 01", "2B 09 01"},
        {"62 20 00 03 0F 6B 04", "AB 6B FD"},  // a thermostat always checks
    };
    // Each case gets a new driver so that one command cannot change what the next sees; F6 is the
    // right checksum for 09 01 (0x0A + 0xF6 = 0x100), while 00 is not.
    for (const auto& c : cases) {
        Driver driver(Household());
        driver.Command(c.command);
        // Characters 3 to 10 of the command text are the device address, such as "20 00 05".
        const std::string to = std::string(c.command).substr(3, 8);
        EXPECT_EQ(driver.Messages(), "02 50 " + to + " 11 22 33 " + c.reply) << c.command;
    }
}

TEST(DeviceModelTest, FanControllerKeepsTheFanApartFromTheLight)
{
    Driver driver(Household());
    // The extended on at 0x80, with 02 as its first data byte, is read back by status 19 03 as 80,
    // while status 19 00 still reads 00 for the light.
    driver.Command("62 20 00 02 1F 11 80 02 00 00 00 00 00 00 00 00 00 00 00 00 6D");
    EXPECT_EQ(driver.Messages(), Ack("20 00 02", "11", "80"));
    driver.Command("62 20 00 02 0F 19 03");
    EXPECT_EQ(driver.Messages(), Ack("20 00 02", "19", "80"));
    driver.Command("62 20 00 02 0F 19 00");
    EXPECT_EQ(driver.Messages(), Ack("20 00 02", "01", "00")) << "the light stays off";
    driver.Command("62 20 00 01 0F 19 03");
    EXPECT_EQ(driver.Messages(), "02 50 20 00 01 11 22 33 AB 19 FB") << "a dimmer has no fan";
}

TEST(DeviceModelTest, LinkMemoryReadsDownToTheEndAndWritesCountAsChanges)
{
    Driver driver;  // the switch holds two records
    SimDevice& device = driver.Device("1A.2B.3C");
    const std::uint8_t deltaBefore = device.Links().LinkDelta();

    // The read starts at 0FFF, steps down 8 bytes at a time, and stops after the first empty
    // record, here the third at 0FEF.
    driver.Command("62 1A 2B 3C 1F 2F 00 00 00 0F FF 00 00 00 00 00 00 00 00 00 C3");
    EXPECT_EQ(driver.Messages(),
              Ack("1A 2B 3C", "2F", "00") +
                  " 02 51 1A 2B 3C 11 22 33 1B 2F 00 00 01 0F FF 00 A2 01 11 22 33 FF 1C 01 9D"
                  " 02 51 1A 2B 3C 11 22 33 1B 2F 00 00 01 0F F7 00 E2 01 11 22 33 01 00 00 80"
                  " 02 51 1A 2B 3C 11 22 33 1B 2F 00 00 01 0F EF 00 00 00 00 00 00 00 00 00 D2");

    // The document's WriteLink of index 2, then a read of just that record.
    driver.Command("62 1A 2B 3C 1F 2F 00 00 02 0F EF 08 A2 01 11 22 33 FF 1C 01 A4");
    // The write is acknowledged with no record sent back and counts as one change to the link
    // delta; the table now ends at index 3.
    EXPECT_EQ(driver.Messages(), Ack("1A 2B 3C", "2F", "00"));
    EXPECT_EQ(device.Links().LinkDelta(), deltaBefore + 1);
    EXPECT_EQ(device.Links().Record(2).flags, 0xA2);
    EXPECT_EQ(device.Links().EndIndex(), 3);

    driver.Command("62 1A 2B 3C 1F 2F 00 00 00 0F EF 01 00 00 00 00 00 00 00 00 D2");
    EXPECT_EQ(driver.Messages(), Ack("1A 2B 3C", "2F", "00") +
                                     " 02 51 1A 2B 3C 11 22 33 1B 2F 00 00 01 0F EF 00 A2 01 11 22 33 FF 1C 01 AD");

    // ClearLink of index 2 frees it but keeps the table going.
    driver.Command("62 1A 2B 3C 1F 2F 00 00 02 0F EF 08 02 00 00 00 00 00 00 00 C7");
    // Writing flags 02 frees the record but keeps it in the table, and this clear raises the link
    // delta like any write.
    EXPECT_EQ(device.Links().Record(2).flags, 0x02);
    EXPECT_EQ(device.Links().LinkDelta(), deltaBefore + 2);
    driver.Messages();
    // Status with Cmd2 01 returns the link delta as the reply's Cmd2, deltaBefore + 2 after the
    // two writes.
    driver.Command("62 1A 2B 3C 0F 1F 01");
    EXPECT_EQ(driver.Messages(), Ack("1A 2B 3C", "1F", HexText::Format({std::uint8_t(deltaBefore + 2)})));
}

TEST(DeviceModelTest, LinkMemoryCommandsOutsideTheTableAreRefusedOrEndTheRead)
{
    Driver driver(R"({"modem": {"address": "11.22.33"},
                      "devices": [{"address": "1A.2B.3C", "kind": "motion-sensor", "engine": 1}]})");
    // 50 records: 0FFF down to 0E70. A write below them is refused.
    driver.Command("62 1A 2B 3C 1F 2F 00 00 02 0E 6F 08 A2 01 11 22 33 FF 1C 01 00");
    // Refused because 50 records of 8 bytes counted down from 0FFF put the last at 0E77 (0x0FFF −
    // 49 × 8), which covers 0E70 to 0E77, and 0E6F lies below that.
    EXPECT_EQ(driver.Messages(), "02 50 1A 2B 3C 11 22 33 AB 2F FB");
    // A full table ends its read with an all-zero record.
    SimDevice& device = driver.Device("1A.2B.3C");
    // Fills every record, giving record i the address i + 1, so the last, index 49, holds 00 00
    // 32.
    for (int i = 0; i < 50; ++i) device.Links().SetRecord(i, LinkRecord::Responder(1, DeviceAddress(i + 1), 0, 0, 0));
    driver.Command("62 1A 2B 3C 1F 2F 00 00 00 0E 77 00 00 00 00 00 00 00 00 00 4C");
    const std::string messages = driver.Messages();
    // Reading from the last record returns it, then an all-zero record at 0E6F, just past the
    // table, which ends the read.
    EXPECT_NE(messages.find("2F 00 00 01 0E 77 00 A2 01 00 00 32"), std::string::npos) << messages;
    EXPECT_NE(messages.find("2F 00 00 01 0E 6F 00 00 00 00 00 00 00 00 00"), std::string::npos) << messages;
}

TEST(DeviceModelTest, ThermostatReportsItsRegistersAsTheDocumentShows)
{
    Driver driver(Household());
    // D0 is the checksum of 2E plus the 02 in the third data byte (0x100 − 0x30).
    driver.Command("62 20 00 03 1F 2E 00 00 02 00 00 00 00 00 00 00 00 00 00 00 D0");
    // The household's values appear in the reply: cool 24 as 18, humidity 40 as 28, temperature
    // 21.5 as D7 (215 tenths) and heat 20 as 14.
    EXPECT_EQ(driver.Messages(), Ack("20 00 03", "2E", "00") +
                                     " 02 51 20 00 03 11 22 33 1B 2E 00 00 03 02 0E 1E 20 18 28 00 D7 0A 14 31 1B");
}

TEST(DeviceModelTest, ThermostatCommandsChangeModesSetPointsAndUnits)
{
    Driver driver(Household());
    ThermostatState& thermostat = *driver.Device("20.00.03").Thermostat();
    // Each command changes the state directly; the checksums follow the same rule, so 6B 05 needs
    // 90 because 0x6B + 0x05 = 0x70.
    driver.Command("62 20 00 03 1F 6B 05 00 00 00 00 00 00 00 00 00 00 00 00 00 90");
    EXPECT_EQ(thermostat.system, ThermostatState::SystemMode::Cool);
    driver.Command("62 20 00 03 1F 6B 07 00 00 00 00 00 00 00 00 00 00 00 00 00 8E");
    EXPECT_TRUE(thermostat.fanOn);
    driver.Command("62 20 00 03 1F 6C 1A 00 00 00 00 00 00 00 00 00 00 00 00 00 7A");
    EXPECT_EQ(thermostat.coolSetpoint, 0x1A);
    driver.Command("62 20 00 03 1F 6D 12 00 00 00 00 00 00 00 00 00 00 00 00 00 81");
    EXPECT_EQ(thermostat.heatSetpoint, 0x12);
    // Switching to Fahrenheit converts the stored values: 21.5 C × 9/5 + 32 is 70.7, kept as 707
    // tenths, and 26 C gives 78.8, rounded to 79.
    driver.Command("62 20 00 03 1F 6B 0B 00 00 00 00 00 00 00 00 00 00 00 00 00 8A");
    EXPECT_FALSE(thermostat.celsius);
    EXPECT_EQ(thermostat.temperatureTenths, 707);  // 21.5 C
    EXPECT_EQ(thermostat.coolSetpoint, 79);          // 26 C
    // Turning the system off also turns the fan and the heating off.
    driver.Command("62 20 00 03 1F 6B 09 00 00 00 00 00 00 00 00 00 00 00 00 00 8C");
    EXPECT_EQ(thermostat.system, ThermostatState::SystemMode::Off);
    EXPECT_FALSE(thermostat.fanOn);
    EXPECT_FALSE(thermostat.heating);
    driver.Messages();
    // 6B 03 is refused; the Messages call above clears the earlier acknowledgements so that only
    // this reply is compared.
    driver.Command("62 20 00 03 1F 6B 03 00 00 00 00 00 00 00 00 00 00 00 00 00 92");
    EXPECT_EQ(driver.Messages(), "02 50 20 00 03 11 22 33 AB 6B FB");
}

// Once reporting is on and the thermostat controls the modem in group EF, every
// change goes to the modem as a cleanup; before that, nothing does.
TEST(DeviceModelTest, ThermostatReportsChangesOnlyWhenEnabledAndLinked)
{
    Driver driver(Household());
    SimDevice& device = driver.Device("20.00.03");
    // With reporting off, the set point change is only acknowledged.
    driver.Command("62 20 00 03 1F 6C 1A 00 00 00 00 00 00 00 00 00 00 00 00 00 7A");
    EXPECT_EQ(driver.Messages(), Ack("20 00 03", "6C", "1A"));

    // 08 in the third data byte turns reporting on, as the next check shows.
    driver.Command("62 20 00 03 1F 2E 00 00 08 00 00 00 00 00 00 00 00 00 00 00 CA");
    EXPECT_EQ(driver.Messages(), Ack("20 00 03", "2E", "00"));
    EXPECT_TRUE(device.Thermostat()->reporting);
    driver.Command("62 20 00 03 1F 6C 1B 00 00 00 00 00 00 00 00 00 00 00 00 00 79");
    EXPECT_EQ(driver.Messages(), Ack("20 00 03", "6C", "1B")) << "not linked in group EF yet";

    // Record 0 makes the thermostat a controller of the modem in group EF, the other condition for
    // reports.
    device.Links().SetRecord(0, LinkRecord::Controller(0xEF, DeviceAddress(0x112233), 1, 0, 0));
    driver.Command("62 20 00 03 1F 6B 06 00 00 00 00 00 00 00 00 00 00 00 00 00 8F");
    EXPECT_EQ(driver.Messages(), Ack("20 00 03", "6B", "06") + " 02 50 20 00 03 11 22 33 4B 70 10");

    const ThermostatState before = *device.Thermostat();
    device.Thermostat()->temperatureTenths = 230;
    device.Thermostat()->humidity = 45;
    // ThermostatChanged compares against the copy taken before the edits and reports both changed
    // values: 6E 17 for 230 tenths (23 is 0x17) and 6F 2D for humidity 45.
    driver.simulator.ThermostatChanged(device, before);
    EXPECT_EQ(driver.Messages(), "02 50 20 00 03 11 22 33 4B 6E 17 02 50 20 00 03 11 22 33 4B 6F 2D");
}
