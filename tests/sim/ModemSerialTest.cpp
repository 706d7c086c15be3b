// The modem's serial side: echoes, status bytes, its own commands, and the faults
// that strike the line.
#include <gtest/gtest.h>

#include "SimTestSupport.h"

using namespace simtest;

TEST(ModemSerialTest, EchoesAndStatusAsTheDocumentShows)
{
    // Each answer is the echo, any data, then 06. 60 returns the modem address and identity 03 15
    // 9B. 73 returns the configuration, the modem's change counter (05) and a 00 byte; the counter
    // position is confirmed when a link write turns 05 into 06 below.
    const struct {
        const char* sent;
        const char* answer;
    } cases[] = {
        {"60", "02 60 11 22 33 03 15 9B 06"},
        {"73", "02 73 00 05 00 06"},
        {"77", "02 77 06"},
        {"62 1A 2B 3C 0F 11 FF", "02 62 1A 2B 3C 0F 11 FF 06"},
        {"6B 00", "02 6B 00 06"},
        {"65", "02 65 06"},
    };
    Driver driver;
    for (const auto& c : cases) EXPECT_EQ(driver.Command(c.sent), c.answer) << c.sent;
}

// The hub's driver waits for each byte to come back before it writes the next.
TEST(ModemSerialTest, EchoesEachByteAsItArrives)
{
    Driver driver;
    const Bytes frame = Hex("02 62 1A 2B 3C 0F 13 00");
    // Write returns only what comes straight back. Each byte before the last echoes alone, and the
    // last echoes together with the 06 status.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) EXPECT_EQ(driver.Write({frame[i]}), Bytes{frame[i]});
    EXPECT_EQ(driver.Write({frame.back()}), (Bytes{0x00, 0x06}));
    // Bytes outside any command come back too, and start nothing.
    EXPECT_EQ(driver.Write({0x44}), Bytes{0x44});
    // The switch's ack arrives as a separate message.
    EXPECT_EQ(driver.Messages(), "02 50 1A 2B 3C 11 22 33 2B 13 00");
}

TEST(ModemSerialTest, ConfigurationAndLinkMemoryOfTheModem)
{
    Driver driver;
    EXPECT_EQ(driver.Command("6B 40"), "02 6B 40 06");
    EXPECT_EQ(driver.Command("73"), "02 73 40 05 00 06");

    // 3FF8 is record 0 in the modem's layout, and the record arrives as a separate 59 message.
    // Reading outside the memory is still acknowledged, but a zero record comes back.
    EXPECT_EQ(driver.Command("75 3F F8"), "02 75 3F F8 06");
    EXPECT_EQ(driver.Messages(), "02 59 3F F8 E2 01 1A 2B 3C 01 00 00");
    EXPECT_EQ(driver.Command("75 1F F8"), "02 75 1F F8 06");
    EXPECT_EQ(driver.Messages(), "02 59 1F F8 00 00 00 00 00 00 00 00") << "outside the memory: a zero record";

    // 3FE8 is record 2. The write raises the counter from 05 to 06. A write outside the memory
    // gets 15 and leaves the counter alone.
    EXPECT_EQ(driver.Command("76 3F E8 E2 01 1A 2B 3C 01 00 00"), "02 76 3F E8 E2 01 1A 2B 3C 01 00 00 06");
    EXPECT_EQ(driver.Command("73"), "02 73 40 06 00 06") << "the write counts as a change";
    EXPECT_EQ(driver.Command("75 3F E8"), "02 75 3F E8 06");
    EXPECT_EQ(driver.Messages(), "02 59 3F E8 E2 01 1A 2B 3C 01 00 00");
    EXPECT_EQ(driver.Command("76 1F F8 E2 01 1A 2B 3C 01 00 00"), "02 76 1F F8 E2 01 1A 2B 3C 01 00 00 15");
    EXPECT_EQ(driver.Command("73"), "02 73 40 06 00 06");
}

TEST(ModemSerialTest, UnknownCommandIsRefusedAndTheRestIgnored)
{
    Driver driver;
    // For the unknown id 99, only 02 99 is echoed, then 15. The trailing 01 02 produce nothing.
    EXPECT_EQ(HexText::Format(driver.Write(Hex("02 99 01 02"))), "02 99 15");
    // The clock is simulated through driver.now. Advancing it by DiscardGap ends the discarding,
    // so the next command is read normally.
    driver.now += HostLink::DiscardGap;
    EXPECT_EQ(driver.Command("77"), "02 77 06");
}

TEST(ModemSerialTest, StalledCommandIsGivenUpAndMessagesWaitMeanwhile)
{
    Driver driver;
    // A half-sent command keeps the line busy, so queued messages are held back.
    driver.Write(Hex("02 62 1A 2B"));
    EXPECT_FALSE(driver.simulator.Serial().Quiet(driver.now)) << "no message may cut into an echo";
    // Once more than FrameGap has passed, the partial command is given up, the line is quiet
    // again, and a new command is accepted.
    driver.now += HostLink::FrameGap + std::chrono::milliseconds(1);
    EXPECT_TRUE(driver.simulator.Serial().Quiet(driver.now));
    EXPECT_EQ(driver.Command("77"), "02 77 06");
}

// Each fault strikes the next command (or message) once; the one after is normal.
TEST(ModemSerialTest, SerialFaultsStrikeOnceEach)
{
    // Refuse answers 15, sends nothing and acts on nothing. DropEcho loses the last command byte,
    // FF, but keeps 06. DropStatus loses 06. Garbage puts 11 22 ahead of the next message. Each
    // fault is used up afterwards, and the following command is answered normally.
    const struct {
        FaultKind kind;
        const char* answer;    // to 62 1A 2B 3C 0F 11 FF
        const char* messages;  // what follows on the line
        bool acted;            // the switch went on
    } cases[] = {
        {FaultKind::Refuse, "02 62 1A 2B 3C 0F 11 FF 15", "", false},
        {FaultKind::DropEcho, "02 62 1A 2B 3C 0F 11 06", "02 50 1A 2B 3C 11 22 33 2B 11 FF", true},
        {FaultKind::DropStatus, "02 62 1A 2B 3C 0F 11 FF", "02 50 1A 2B 3C 11 22 33 2B 11 FF", true},
        {FaultKind::Garbage, "02 62 1A 2B 3C 0F 11 FF 06", "11 22 02 50 1A 2B 3C 11 22 33 2B 11 FF", true},
    };
    for (const auto& c : cases) {
        Driver driver;
        driver.simulator.Faults().Add(Fault{c.kind});
        EXPECT_EQ(driver.Command("62 1A 2B 3C 0F 11 FF"), c.answer) << FaultPlan::Name(c.kind);
        EXPECT_EQ(driver.Messages(), c.messages) << FaultPlan::Name(c.kind);
        EXPECT_EQ(driver.Device("1A.2B.3C").Level(), c.acted ? 0xFF : 0x00) << FaultPlan::Name(c.kind);
        EXPECT_TRUE(driver.simulator.Faults().Active().empty());
        EXPECT_EQ(driver.Command("62 1A 2B 3C 0F 13 00"), "02 62 1A 2B 3C 0F 13 00 06") << FaultPlan::Name(c.kind);
    }
}

TEST(ModemSerialTest, BusyAnswersTheStartByteAndIgnoresTheRestOfThatCommand)
{
    Driver driver;
    // With two uses, each start byte gets a lone 15 and the rest of that command is ignored. After
    // each, DiscardGap must pass before the next command. The third command is served normally.
    Fault busy{FaultKind::Busy};
    busy.remaining = 2;
    driver.simulator.Faults().Add(busy);
    EXPECT_EQ(HexText::Format(driver.Write(Hex("02 77"))), "15");
    driver.now += HostLink::DiscardGap;
    EXPECT_EQ(HexText::Format(driver.Write(Hex("02"))), "15");
    driver.now += HostLink::DiscardGap;
    EXPECT_EQ(driver.Command("77"), "02 77 06");
    EXPECT_EQ(driver.simulator.GetHouse().Modem().beeps, 1);
}

TEST(ModemSerialTest, DropStatusKeepsTheDataOfAnEcho)
{
    Driver driver;
    driver.simulator.Faults().Add(Fault{FaultKind::DropStatus});
    // Only the trailing status byte goes; the address and identity data of the echo stay.
    EXPECT_EQ(driver.Command("60"), "02 60 11 22 33 03 15 9B");
}

TEST(ModemSerialTest, SplitMessageArrivesInTwoPartsAfterThePause)
{
    Driver driver;
    Fault split{FaultKind::Split};
    split.pauseMilliseconds = 7;
    // The message is cut after the sender address. The first chunk waits the normal LineDelay and
    // the second waits the fault's 7 ms.
    driver.simulator.Faults().Add(split);
    driver.Command("62 1A 2B 3C 0F 11 FF");
    Outbox& out = driver.simulator.Output();
    ASSERT_EQ(out.MessageCount(), 2u);
    const OutputChunk first = out.PopMessage();
    const OutputChunk second = out.PopMessage();
    EXPECT_EQ(HexText::Format(first.bytes), "02 50 1A 2B 3C");
    EXPECT_EQ(HexText::Format(second.bytes), "11 22 33 2B 11 FF");
    EXPECT_EQ(first.delay, driver.simulator.LineDelay());
    EXPECT_EQ(second.delay, std::chrono::milliseconds(7));
}

TEST(ModemSerialTest, DeviceFaultsConcernOnlyTheirDevice)
{
    Driver driver(R"({"modem": {"address": "11.22.33"}, "devices": [
        {"address": "1A.2B.3C", "kind": "on-off-switch"}, {"address": "20.00.01", "kind": "on-off-switch"}]})");
    // Device faults match by address, so each device gets its own. The silenced switch's command
    // is still echoed and acknowledged because the modem sends it, but no reply comes and the
    // level stays. The Nak fault replies with flags AB and cmd2 FD, taken from code, and the
    // device does not act. Both are used up after one message, so the next round is normal.
    Fault silent{FaultKind::Silent};
    silent.device = DeviceAddress(0x1A2B3C);
    Fault nak{FaultKind::Nak};
    nak.device = DeviceAddress(0x200001);
    nak.code = 0xFD;
    driver.simulator.Faults().Add(silent);
    driver.simulator.Faults().Add(nak);

    EXPECT_EQ(driver.Command("62 1A 2B 3C 0F 11 FF"), "02 62 1A 2B 3C 0F 11 FF 06") << "the modem still sends it";
    EXPECT_EQ(driver.Messages(), "");
    EXPECT_EQ(driver.Device("1A.2B.3C").Level(), 0x00);
    driver.Command("62 20 00 01 0F 11 FF");
    EXPECT_EQ(driver.Messages(), "02 50 20 00 01 11 22 33 AB 11 FD");
    EXPECT_EQ(driver.Device("20.00.01").Level(), 0x00);

    driver.Command("62 1A 2B 3C 0F 11 FF");
    driver.Command("62 20 00 01 0F 11 FF");
    EXPECT_EQ(driver.Messages(), "02 50 1A 2B 3C 11 22 33 2B 11 FF 02 50 20 00 01 11 22 33 2B 11 FF");
}

TEST(ModemSerialTest, FaultCountsAndReplacement)
{
    // Take uses one count of a kind and says whether one was left; asking for an absent kind
    // returns false. Adding the same kind again replaces its count: after one take from 2, adding
    // 3 allows exactly three more takes.
    FaultPlan plan;
    Fault refuse{FaultKind::Refuse};
    refuse.remaining = 2;
    plan.Add(refuse);
    EXPECT_TRUE(plan.Take(FaultKind::Refuse));
    EXPECT_FALSE(plan.Take(FaultKind::Busy));
    refuse.remaining = 3;
    plan.Add(refuse);  // replaces, does not add up
    EXPECT_EQ(plan.Active().size(), 1u);
    EXPECT_EQ(plan.Active()[0].remaining, 3);
    EXPECT_TRUE(plan.Take(FaultKind::Refuse));
    EXPECT_TRUE(plan.Take(FaultKind::Refuse));
    EXPECT_TRUE(plan.Take(FaultKind::Refuse));
    EXPECT_FALSE(plan.Take(FaultKind::Refuse));

    Fault first{FaultKind::Silent};
    first.device = DeviceAddress(1);
    Fault second = first;
    second.device = DeviceAddress(2);
    // Silent faults for different devices are kept side by side. TakeFor only matches the device
    // given, and Clear removes every fault.
    plan.Add(first);
    plan.Add(second);
    EXPECT_EQ(plan.Active().size(), 2u) << "one per device";
    EXPECT_FALSE(plan.TakeFor(FaultKind::Silent, DeviceAddress(3)));
    EXPECT_TRUE(plan.TakeFor(FaultKind::Silent, DeviceAddress(2)));
    plan.Clear();
    EXPECT_TRUE(plan.Active().empty());
}
