// The frame decoder and encoder against the byte examples of docs/wire-protocol.md.
#include <gtest/gtest.h>

#include "sim/FrameDecoder.h"
#include "sim/FrameEncoder.h"
#include "sim/HexText.h"

using namespace trxsim;

namespace {
// Whatever TryParse leaves in bytes is returned even when parsing fails. The failure is a
// non-fatal EXPECT naming the text, so the calling test keeps going and then fails on its own
// comparison.
Bytes Hex(const std::string& text)
{
    Bytes bytes;
    EXPECT_TRUE(HexText::TryParse(text, bytes)) << text;
    return bytes;
}

// The modem address is what DeviceMessage is given as the sender. It is also the receiver in the
// encoded modem messages. The device address is the target 1A 2B 3C in the hub commands below.
const DeviceAddress modem(0x11, 0x22, 0x33);
const DeviceAddress device(0x1A, 0x2B, 0x3C);
}

// Every command of the document's "messages the hub sends" table is cut exactly at
// its end: no prefix is taken for complete, the whole command is.
TEST(FrameDecoderTest, CutsEveryDocumentedHubCommandAtItsEnd)
{
    // Standard and extended 62 commands share their first seven bytes and differ only at the flags
    // byte: 0F versus 1F. So the decoder can only stop at byte 7 or byte 21 by reading that byte.
    // The other ids range from one byte (73, 77, 60, 65) to eleven (76). None of these start with
    // 02; the decoder is fed from the id on.
    const char* commands[] = {
        "62 1A 2B 3C 0F 10 00",
        "62 1A 2B 3C 0F 0D 00",
        "62 1A 2B 3C 0F 11 FF",
        "62 1A 2B 3C 0F 11 80",
        "62 1A 2B 3C 0F 13 00",
        "62 1A 2B 3C 0F 19 00",
        "62 1A 2B 3C 0F 1F 01",
        "62 1A 2B 3C 0F 30 00",
        "64 01 01",
        "62 1A 2B 3C 0F 09 01",
        "62 1A 2B 3C 1F 09 01 00 00 00 00 00 00 00 00 00 00 00 00 00 F6",
        "62 1A 2B 3C 1F 2F 00 00 00 0F FF 00 00 00 00 00 00 00 00 00 C3",
        "62 1A 2B 3C 1F 2F 00 00 02 0F EF 08 A2 01 11 22 33 FF 1C 01 A4",
        "62 1A 2B 3C 1F 2F 00 00 02 0F EF 08 02 00 00 00 00 00 00 00 C7",
        "62 1A 2B 3C 1F 11 80 02 00 00 00 00 00 00 00 00 00 00 00 00 6D",
        "62 1A 2B 3C 0F 19 03",
        "62 1A 2B 3C 1F 6B 04 00 00 00 00 00 00 00 00 00 00 00 00 00 91",
        "62 1A 2B 3C 1F 6C 80 00 00 00 00 00 00 00 00 00 00 00 00 00 14",
        "62 1A 2B 3C 1F 2E 00 00 02 00 00 00 00 00 00 00 00 00 00 00 D0",
        "61 01 11 FF",
        "61 01 13 00",
        "6B 00",
        "73",
        "75 3F F8",
        "76 3F E8 E2 01 1A 2B 3C 01 00 00",
        "76 3F E8 02 00 00 00 00 00 00 00",
        "77",
        "60",
        "65",
    };
    // A fresh decoder per command keeps one case's state out of the next. Begin is called before
    // the first Feed.
    for (const char* text : commands) {
        const Bytes command = Hex(text);
        FrameDecoder decoder;
        decoder.Begin();
        // For "64 01 01", bytes 0 and 1 must answer NeedMore and byte 2 Complete. ASSERT stops the
        // test at the first early Complete, because later feeds would be into a finished frame.
        for (std::size_t i = 0; i + 1 < command.size(); ++i)
            ASSERT_EQ(decoder.Feed(command[i]), FrameDecoder::Progress::NeedMore) << text << " at byte " << i;
        EXPECT_EQ(decoder.Feed(command.back()), FrameDecoder::Progress::Complete) << text;
        // Frame must give back every fed byte, the id included, not only the part after it.
        EXPECT_EQ(decoder.Frame(), command) << text;
    }
}

TEST(FrameDecoderTest, RefusesIdsTheModemDoesNotKnow)
{
    // Each id is refused on its very first byte, before any length is known. 63 sits between the
    // accepted 62 and 64. 50 is an id the modem itself sends (see the encoder's 02 50), not one it
    // accepts.
    for (std::uint8_t id : {0x00, 0x02, 0x50, 0x63, 0x7F, 0xFF}) {
        FrameDecoder decoder;
        decoder.Begin();
        EXPECT_EQ(decoder.Feed(id), FrameDecoder::Progress::UnknownId) << int(id);
    }
}

TEST(FrameDecoderTest, ReadsTheDeviceMessageInsideA62)
{
    // A 62 command carries no sender, so the modem address passed in becomes from. Bytes 1..3
    // become to, byte 4 the flags, and bytes 5 and 6 cmd1 and cmd2.
    const LineMessage standard = FrameDecoder::DeviceMessage(Hex("62 1A 2B 3C 0F 11 80"), modem);
    EXPECT_EQ(standard.from, modem);
    EXPECT_EQ(standard.to, device);
    EXPECT_FALSE(standard.Extended());
    EXPECT_EQ(standard.cmd1, 0x11);
    EXPECT_EQ(standard.cmd2, 0x80);

    const LineMessage extended =
        FrameDecoder::DeviceMessage(Hex("62 1A 2B 3C 1F 2F 00 00 02 0F EF 08 A2 01 11 22 33 FF 1C 01 A4"), modem);
    EXPECT_TRUE(extended.Extended());
    // data[0] is frame byte 7, so data[1] is byte 8 (02), and data[13] is byte 20, the checksum
    // A4. data thus holds fourteen bytes with the checksum last.
    EXPECT_EQ(extended.data[1], 0x02);
    EXPECT_EQ(extended.data[2], 0x0F);
    EXPECT_EQ(extended.data[3], 0xEF);
    EXPECT_EQ(extended.data[13], 0xA4);
    EXPECT_TRUE(extended.ChecksumValid());
}

// The checksum rule reproduces every checksum the document shows, in both directions.
TEST(LineMessageTest, ChecksumMatchesTheDocumentedMessages)
{
    const char* hubCommands[] = {
        "62 1A 2B 3C 1F 09 01 00 00 00 00 00 00 00 00 00 00 00 00 00 F6",
        "62 1A 2B 3C 1F 2F 00 00 00 0F FF 00 00 00 00 00 00 00 00 00 C3",
        "62 1A 2B 3C 1F 2F 00 00 02 0F EF 08 A2 01 11 22 33 FF 1C 01 A4",
        "62 1A 2B 3C 1F 2F 00 00 02 0F EF 08 02 00 00 00 00 00 00 00 C7",
        "62 1A 2B 3C 1F 11 80 02 00 00 00 00 00 00 00 00 00 00 00 00 6D",
        "62 1A 2B 3C 1F 6B 04 00 00 00 00 00 00 00 00 00 00 00 00 00 91",
        "62 1A 2B 3C 1F 6C 80 00 00 00 00 00 00 00 00 00 00 00 00 00 14",
        "62 1A 2B 3C 1F 2E 00 00 02 00 00 00 00 00 00 00 00 00 00 00 D0",
    };
    for (const char* text : hubCommands) {
        const Bytes command = Hex(text);
        // Checksum gets cmd1, cmd2 and a pointer straight into the frame at byte 7. The expected
        // value is the frame's last byte.
        EXPECT_EQ(LineMessage::Checksum(command[5], command[6], &command[7]), command.back()) << text;
    }
    // A 51 message carries both from and to addresses and a flags byte at 7. So cmd1 and cmd2 sit
    // at bytes 8 and 9 and data starts at 10, three places later than in a 62 command.
    const Bytes record = Hex("51 1A 2B 3C 11 22 33 1B 2F 00 00 01 0F FF 00 A2 01 11 22 33 FF 1C 01 9D");
    EXPECT_EQ(LineMessage::Checksum(record[8], record[9], &record[10]), 0x9D);
    const Bytes report = Hex("51 1A 2B 3C 11 22 33 1B 2E 00 00 03 02 0E 1E 20 18 28 00 D7 0A 14 31 1B");
    EXPECT_EQ(LineMessage::Checksum(report[8], report[9], &report[10]), 0x1B);
}

TEST(FrameEncoderTest, WritesTheDocumentedModemMessages)
{
    // ack and nak are copies of direct with only flags and commands changed, so each expected line
    // differs from the first only in its last three bytes. The encoded 50 message puts from before
    // to: 1A 2B 3C, then 11 22 33.
    LineMessage direct;
    direct.from = device;
    direct.to = modem;
    direct.flags = 0x0B;
    direct.cmd1 = 0x11;
    direct.cmd2 = 0xFF;
    LineMessage ack = direct;
    ack.flags = 0x2B;
    ack.cmd1 = 0x19;
    ack.cmd2 = 0x80;
    LineMessage nak = direct;
    nak.flags = 0xAB;
    nak.cmd2 = 0xFD;
    LineMessage record;
    record.from = device;
    record.to = modem;
    record.flags = 0x1B;
    record.cmd1 = 0x2F;
    record.data = {0x00, 0x01, 0x0F, 0xFF, 0x00, 0xA2, 0x01, 0x11, 0x22, 0x33, 0xFF, 0x1C, 0x01, 0x00};
    // data's last byte is 00 above. The expected text ends in 9D, the same value the checksum test
    // derives for this record, so SealChecksum must fill that byte.
    record.SealChecksum();

    // Comparing formatted text rather than raw bytes makes a failure print both sides as readable
    // hex.
    const struct {
        Bytes encoded;
        const char* expected;
    } cases[] = {
        {FrameEncoder::DeviceMessage(direct), "02 50 1A 2B 3C 11 22 33 0B 11 FF"},
        {FrameEncoder::DeviceMessage(ack), "02 50 1A 2B 3C 11 22 33 2B 19 80"},
        {FrameEncoder::DeviceMessage(nak), "02 50 1A 2B 3C 11 22 33 AB 11 FD"},
        {FrameEncoder::DeviceMessage(record),
         "02 51 1A 2B 3C 11 22 33 1B 2F 00 00 01 0F FF 00 A2 01 11 22 33 FF 1C 01 9D"},
        {FrameEncoder::LinkingCompleted(0x01, 0x01, device, Identity{0x02, 0x2A, 0x45}), "02 53 01 01 1A 2B 3C 02 2A 45"},
        {FrameEncoder::LinkingCompleted(0xFF, 0x01, device, Identity{0x02, 0x2A, 0x45}), "02 53 FF 01 1A 2B 3C 02 2A 45"},
        {FrameEncoder::LinkMemoryRecord(0x3FF8, {0xE2, 0x01, 0x1A, 0x2B, 0x3C, 0x01, 0x00, 0x00}),
         "02 59 3F F8 E2 01 1A 2B 3C 01 00 00"},
        {FrameEncoder::ButtonEvent(0x02), "02 54 02"},
        {FrameEncoder::UserReset(), "02 55"},
        {FrameEncoder::GroupCleanupFailed(0x01, device), "02 56 01 01 1A 2B 3C"},
        {FrameEncoder::GroupCleanupStatus(true), "02 58 06"},
        {FrameEncoder::GroupCleanupStatus(false), "02 58 15"},
        {FrameEncoder::ModemInfoEchoData(modem, Identity{0x03, 0x15, 0x9B}), "11 22 33 03 15 9B"},
        {FrameEncoder::ConfigurationEchoData(0x00, 0x05), "00 05 00"},
    };
    // Modem messages start with the 02 start byte and their id. The two echo-data cases carry
    // neither, since they are placed inside an echo such as "02 60 11 22 33 03 15 9B 06".
    // GroupCleanupStatus gives 06 for true and 15 for false, the same bytes used as ack and nak
    // statuses.
    for (const auto& c : cases) EXPECT_EQ(HexText::Format(c.encoded), c.expected);
}

TEST(HexTextTest, ReadsBlankSeparatedAndCompactText)
{
    Bytes bytes;
    // Lower-case digits are accepted and read as the same bytes as upper case.
    EXPECT_TRUE(HexText::TryParse("02 62 1a", bytes));
    EXPECT_EQ(bytes, (Bytes{0x02, 0x62, 0x1A}));
    // The same vector is reused and still holds exactly three bytes, so TryParse replaces its
    // contents rather than appending.
    EXPECT_TRUE(HexText::TryParse("02621A", bytes));
    EXPECT_EQ(bytes, (Bytes{0x02, 0x62, 0x1A}));
    // "026" has an odd number of digits. "02 123" has a three-digit group between blanks. "0G" and
    // "x" contain non-hex characters.
    for (const char* bad : {"026", "0G", "02 123", "x"}) EXPECT_FALSE(HexText::TryParse(bad, bytes)) << bad;
}

TEST(DeviceAddressTest, ReadsOnlyTheDottedForm)
{
    DeviceAddress address;
    // Parsing ignores case, and ToString writes upper case with dots.
    EXPECT_TRUE(DeviceAddress::TryParse("1a.2B.3c", address));
    EXPECT_EQ(address.ToString(), "1A.2B.3C");
    // Only three two-digit parts joined by dots pass. The cases reject no dots, a one-digit last
    // part, a trailing dot, colons, non-hex digits, and empty text.
    for (const char* bad : {"1A2B3C", "1A.2B.3", "1A.2B.3C.", "1A:2B:3C", "GG.00.00", ""})
        EXPECT_FALSE(DeviceAddress::TryParse(bad, address)) << bad;
}
