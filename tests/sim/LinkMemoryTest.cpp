// Link memory: where records live, byte order, and the change counter.
#include <gtest/gtest.h>

#include "sim/LinkMemory.h"

using namespace trxsim;

namespace {
const DeviceAddress other(0x1A, 0x2B, 0x3C);
}

TEST(LinkMemoryTest, AddressesRecordsAsTheDeviceAndTheModemDo)
{
    const LinkMemory device(0x0FFF, 400, LinkMemory::Layout::TopByteFirst);
    const LinkMemory modem(0x3FFF, 1024, LinkMemory::Layout::LowestByteFirst);
    EXPECT_EQ(device.RecordAddress(0), 0x0FFF);
    EXPECT_EQ(device.RecordAddress(2), 0x0FEF);
    EXPECT_EQ(modem.RecordAddress(0), 0x3FF8);
    EXPECT_EQ(modem.RecordAddress(2), 0x3FE8);
    EXPECT_EQ(modem.RecordAddress(1023), 0x2000);
}

// A record written at its address reads back in wire order from either layout, and
// lands on the memory bytes the layout says.
TEST(LinkMemoryTest, KeepsByteZeroWhereTheLayoutPutsIt)
{
    const std::array<std::uint8_t, 8> record{0xA2, 0x01, 0x11, 0x22, 0x33, 0xFF, 0x1C, 0x01};
    LinkMemory device(0x0FFF, 4, LinkMemory::Layout::TopByteFirst);
    ASSERT_TRUE(device.Write(0x0FFF, record));
    std::array<std::uint8_t, 8> back{};
    ASSERT_TRUE(device.Read(0x0FFF, back));
    EXPECT_EQ(back, record);
    // One byte lower, the read starts at byte 1 of the record and runs into record 1.
    ASSERT_TRUE(device.Read(0x0FFE, back));
    EXPECT_EQ(back[0], 0x01);
    EXPECT_EQ(back[6], 0x01);
    EXPECT_EQ(back[7], 0x00);

    LinkMemory modem(0x3FFF, 4, LinkMemory::Layout::LowestByteFirst);
    ASSERT_TRUE(modem.Write(0x3FF0, record));
    ASSERT_TRUE(modem.Read(0x3FF1, back));
    EXPECT_EQ(back[0], 0x01);  // byte 1 sits one address above byte 0
    EXPECT_EQ(back[7], 0x00);  // and the read runs up into record 0
    EXPECT_EQ(modem.Record(1).address, DeviceAddress(0x11, 0x22, 0x33));
}

TEST(LinkMemoryTest, RefusesAccessOutsideTheMemory)
{
    LinkMemory device(0x0FFF, 2, LinkMemory::Layout::TopByteFirst);  // 0FF0..0FFF
    LinkMemory modem(0x3FFF, 2, LinkMemory::Layout::LowestByteFirst);  // 3FF0..3FFF
    std::array<std::uint8_t, 8> bytes{};
    EXPECT_TRUE(device.Read(0x0FF7, bytes));
    EXPECT_FALSE(device.Read(0x0FEF, bytes));
    EXPECT_FALSE(device.Read(0x0FF6, bytes));
    EXPECT_FALSE(device.Write(0x1000, bytes));
    EXPECT_TRUE(modem.Read(0x3FF0, bytes));
    EXPECT_FALSE(modem.Read(0x3FF9, bytes));
    EXPECT_FALSE(modem.Write(0x3FE8, bytes));
    EXPECT_EQ(device.LinkDelta(), 1) << "a refused write is no change";
}

TEST(LinkMemoryTest, CountsEveryChangeAndWrapsPastZero)
{
    LinkMemory memory(0x0FFF, 10, LinkMemory::Layout::TopByteFirst);
    memory.SetLinkDelta(0xFE);
    memory.SetRecord(0, LinkRecord::Controller(1, other, 1, 0, 0));
    EXPECT_EQ(memory.LinkDelta(), 0xFF);
    memory.SetRecord(1, LinkRecord::Responder(1, other, 0xFF, 0x1C, 1));
    EXPECT_EQ(memory.LinkDelta(), 0x01);
    memory.SetLinkDelta(0);
    EXPECT_EQ(memory.LinkDelta(), 0x01);
}

TEST(LinkMemoryTest, SearchesStopAtTheEndOfTheTable)
{
    LinkMemory memory(0x0FFF, 10, LinkMemory::Layout::TopByteFirst);
    memory.SetRecord(0, LinkRecord::Controller(1, other, 1, 0, 0));
    memory.SetRecord(1, LinkRecord::Freed());
    memory.SetRecord(2, LinkRecord::Responder(2, other, 0xFF, 0, 1));
    // Record 4 lies past the end (record 3 was never used) and is not seen.
    memory.SetRecord(4, LinkRecord::Responder(3, other, 0xFF, 0, 1));
    memory.SetRecord(3, LinkRecord());

    EXPECT_EQ(memory.EndIndex(), 3);
    EXPECT_EQ(memory.Find(true, 1, other), 0);
    EXPECT_EQ(memory.Find(false, 2, other), 2);
    EXPECT_EQ(memory.Find(false, 1, other), -1);
    EXPECT_EQ(memory.Find(false, 3, other), -1);
    EXPECT_EQ(memory.FirstFree(), 1);
    EXPECT_EQ(memory.InUse().size(), 2u);
}
