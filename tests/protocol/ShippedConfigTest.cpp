// The definition file the hub ships, held against the golden bytes of
// docs/wire-protocol.md (section 9 unless noted).
#include <map>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "common/Exception.h"
#include "common/Utilities.h"
#include "dwserver/protocol/ZevraConfig.h"
#include "dwserver/protocol/defcheck/RequiredNameChecker.h"
#include "dwserver/protocol/defcheck/SampleMessageWriter.h"
#include "tests/protocol/ProtocolTestSupport.h"

using namespace Zevra;
using Context = ZevraMessagePropertyContext;

namespace {

// Addresses of the target device and the modem; they appear as 1A 2B 3C and 11 22 33 in the
// expected bytes below.
const int device = 0x1A2B3C;
const int modem = 0x112233;

class ShippedConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The capture lives only through Load, so loadLog holds just the loading output; its
        // destructor restores the console stream.
        LogCapture log;
        config.Load(ShippedConfigPath());
        loadLog = log.Text();
    }

    // A failed match records a test failure and returns a default-constructed info.
    ZevraDeviceTypeInfo Match(const ZevraDeviceIdentity& identity, bool isModem = false) const
    {
        ZevraDeviceTypeInfo info;
        EXPECT_TRUE(config.MatchDeviceTemplate(identity, isModem, info));
        return info;
    }

    // The bytes of step `index` of a command run on a device of that type, as the
    // command processor would build them one step after another.
    std::string Build(const ZevraDeviceTypeInfo& info, const std::string& command, const std::map<std::string, int>& input,
                      int checksum, int index = 0) const
    {
        auto it = info.commands.find(command);
        // An unknown command returns a marker string, so the byte comparison fails visibly instead
        // of throwing.
        if (it == info.commands.end()) return "(no such command)";
        ZevraPropertyList inputs;
        for (const auto& entry : input) inputs.Value(entry.first, entry.second);
        // A type whose category equals the modem constant is addressed with the modem address;
        // every other type gets the device address.
        const bool isModem = info.identity.DevCat() == SampleMessageWriter::CONSTANT_TrxDevCat;
        ZevraPropertyList values = SampleMessageWriter::CommandValues(inputs, isModem ? modem : device, info.properties);
        // The checksum argument applies only when the computed values lack Device.Checksum. That
        // is why the thermostat cases come out checksummed with checksum 0.
        if (!values.ContainsKey("Device.Checksum")) values.Value("Device.Checksum", checksum);
        std::string bytes;
        // The steps are built in order on the same values, keeping only the last result, because
        // building can change values: the modem ReadLinks test shows the address moving on each
        // build.
        for (int i = 0; i <= index; ++i) bytes = SampleMessageWriter::BuildMessage(it->second->MessageTemplate(i), values, info.behaviors).ToString();
        return bytes;
    }

    // The template the messenger would pick for an unsolicited message.
    std::string MatchGlobal(const std::string& text, ZevraPropertyList& values, int& length) const
    {
        const ByteArray data(text);
        // Candidates are looked up by the first byte. Command-reply templates are skipped, and the
        // first match wins, so the definition's order settles overlapping templates.
        for (int i = 0; i < config.ReceiveTemplateCount(data[0]); ++i) {
            const auto& receive = config.ReceiveTemplate(data[0], i);
            if (receive.Context() == ZevraReceiveContext::Command) continue;
            // Each attempt decodes into a fresh list, so a failed partial match leaves nothing in
            // values.
            ZevraPropertyList fresh;
            if (receive.MatchTemplate(data, 0, length, fresh)) {
                values = fresh;
                return receive.Name();
            }
        }
        return "(none)";
    }

    // Parses whitespace-separated "Key=hex" pairs. An empty text gives an empty list, so those
    // cases check only the template name.
    static ZevraPropertyList Properties(const std::string& text)
    {
        ZevraPropertyList list;
        std::vector<std::string> pairs;
        Utilities::Split(text, pairs);
        for (const auto& pair : pairs) {
            const size_t at = pair.find('=');
            list.Value(pair.substr(0, at), Utilities::ParseHex(pair.substr(at + 1)));
        }
        return list;
    }

    // A message of the template's shape: its literals in place, zeros elsewhere.
    static ByteArray SampleBytes(const ZevraReceiveTemplate& receive)
    {
        // The message id comes first. Each literal token is copied, each named field adds zeros as
        // wide as the field, and a token that is neither adds one zero byte.
        ByteArray bytes(receive.MessageId());
        std::vector<std::string> tokens;
        Utilities::Split(receive.Template(), tokens);
        for (const auto& token : tokens) {
            int literal;
            if (Utilities::TryParseByte(token, literal)) {
                bytes.Add(literal);
                continue;
            }
            const ZevraField* field = receive.Fields().Find(token);
            for (int i = 0; i < (field ? field->Bytes() : 1); ++i) bytes.Add(0);
        }
        return bytes;
    }

    ZevraConfig config;
    std::string loadLog;
};

TEST_F(ShippedConfig, LoadsWithoutErrorsAndDefinesEveryRequiredName)
{
    EXPECT_EQ(std::string::npos, loadLog.find("ERROR")) << loadLog;
    // An empty result from the checker means each name it requires is defined; the sample writer's
    // problem count must also be zero, with its listing attached on failure.
    EXPECT_TRUE(RequiredNameChecker(config).Check().empty());

    LogCapture log;
    std::ostringstream listing;
    int problems = 0;
    for (const auto& type : config.DeviceTypeList()) problems += SampleMessageWriter(config).Write(*type, listing);
    EXPECT_EQ(0, problems) << listing.str();
}

TEST_F(ShippedConfig, DeviceCategoriesMatchTheirTypes)
{
    const struct {
        ZevraDeviceIdentity identity;
        bool isModem;
        const char* type;
        int groups;
        int links;
    } cases[] = {
        {ZevraDeviceIdentity(0x03, 0x15, 0x9B), true, "Trx", 1, 1024},
        {ZevraDeviceIdentity(0x01, 0x2E, 0x41), false, "FanLightController", 2, 400},
        {ZevraDeviceIdentity(0x01, 0x1C, 0x41), false, "DimmerKeypad", 8, 400},
        {ZevraDeviceIdentity(0x01, 0x0E, 0x41), false, "DimmablePlugIn", 1, 400},
        {ZevraDeviceIdentity(0x01, 0x20, 0x45), false, "Dimmer", 1, 400},
        {ZevraDeviceIdentity(0x02, 0x1F, 0x45), false, "OnOffPlugIn", 1, 400},
        {ZevraDeviceIdentity(0x02, 0x2A, 0x45), false, "OnOffSwitch", 1, 400},
        {ZevraDeviceIdentity(0x05, 0x0B, 0x10), false, "Thermostat", 1, 100},
        {ZevraDeviceIdentity(0x10, 0x01, 0x10), false, "MotionSensor", 3, 50},
        {ZevraDeviceIdentity(0x10, 0x07, 0x10), false, "OpenCloseSensor", 4, 50},
        {ZevraDeviceIdentity(0x10, 0x08, 0x10), false, "LeakSensor", 4, 50},
        {ZevraDeviceIdentity(0x00, 0x10, 0x10), false, "MiniRemote4", 4, 100},
        {ZevraDeviceIdentity(0x00, 0x11, 0x10), false, "MiniRemote8", 8, 100},
    };
    // For each identity the type name, group count and link memory size must agree. The base
    // address is 0x3FFF for the modem and 0x0FFF for the other listed types.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const auto info = Match(c.identity, c.isModem);
        EXPECT_EQ(c.type, info.name);
        EXPECT_EQ(c.groups, info.groups);
        EXPECT_EQ(c.links, info.properties.Value("Device.LinkMemorySize"));
        EXPECT_EQ(c.isModem ? 0x3FFF : 0x0FFF, info.properties.Value("Device.LinkMemoryBaseAddress"));
    }
    ZevraDeviceTypeInfo none;
    // An identity that no template matches makes MatchDeviceTemplate return false.
    EXPECT_FALSE(config.MatchDeviceTemplate(ZevraDeviceIdentity(0x07, 0x00, 0x00), false, none));
}

TEST_F(ShippedConfig, BuildsTheDocumentedMessages)
{
    const auto dimmer = Match(ZevraDeviceIdentity(0x01, 0x20, 0x45));
    const auto switcher = Match(ZevraDeviceIdentity(0x02, 0x2A, 0x45));
    const auto fan = Match(ZevraDeviceIdentity(0x01, 0x2E, 0x41));
    const auto thermostat = Match(ZevraDeviceIdentity(0x05, 0x0B, 0x10));
    const auto trx = Match(ZevraDeviceIdentity(0x03, 0x15, 0x9B), true);
    // The device's link record points at the modem and the modem's record points at the device,
    // with different LinkType and data bytes.
    const std::map<std::string, int> deviceLink = {{"LinkIndex", 2}, {"LinkGroup", 1}, {"LinkAddress", modem}, {"LinkType", 0},
                                                   {"LinkData1", 0xFF}, {"LinkData2", 0x1C}, {"LinkData3", 0x01}};
    const std::map<std::string, int> modemLink = {{"LinkIndex", 2}, {"LinkGroup", 1}, {"LinkAddress", device}, {"LinkType", 1},
                                                  {"LinkData1", 0x01}, {"LinkData2", 0x00}, {"LinkData3", 0x00}};
    const struct {
        const char* what;
        const ZevraDeviceTypeInfo& type;
        const char* command;
        std::map<std::string, int> input;
        int checksum;
        int step;
        const char* bytes;
    } cases[] = {
        {"IDRequest", switcher, "IDRequest", {}, 0, 0, "62 1A 2B 3C 0F 10 00"},
        {"engine version", dimmer, "Device.ZevraEngineVersion", {}, 1, 0, "62 1A 2B 3C 0F 0D 00"},
        {"switch On", switcher, "On", {}, 0, 0, "62 1A 2B 3C 0F 11 FF"},
        {"dimmer On", dimmer, "On", {{"OnLevel", 0x80}}, 0, 0, "62 1A 2B 3C 0F 11 80"},
        {"Off", dimmer, "Off", {}, 0, 0, "62 1A 2B 3C 0F 13 00"},
        {"StatusRequest", switcher, "StatusRequest", {}, 0, 0, "62 1A 2B 3C 0F 19 00"},
        {"GetLinkDelta", switcher, "GetLinkDelta", {}, 0, 0, "62 1A 2B 3C 0F 1F 01"},
        {"Beep", dimmer, "Beep", {}, 0, 0, "62 1A 2B 3C 0F 30 00"},
        {"LinkTrx 1", dimmer, "LinkTrx", {{"LinkGroup", 1}}, 0, 0, "64 01 01"},
        {"LinkTrx 2", dimmer, "LinkTrx", {{"LinkGroup", 1}}, 0, 1, "62 1A 2B 3C 0F 09 01"},
        {"LinkTrx 2 checksum", dimmer, "LinkTrx", {{"LinkGroup", 1}}, 1, 1,
         "62 1A 2B 3C 1F 09 01 00 00 00 00 00 00 00 00 00 00 00 00 00 F6"},
        {"ReadLinks", dimmer, "ReadLinks", {{"LinkIndex", -1}}, 1, 0,
         "62 1A 2B 3C 1F 2F 00 00 00 0F FF 00 00 00 00 00 00 00 00 00 C3"},
        {"WriteLink", dimmer, "WriteLink", deviceLink, 1, 0, "62 1A 2B 3C 1F 2F 00 00 02 0F EF 08 A2 01 11 22 33 FF 1C 01 A4"},
        {"ClearLink", switcher, "ClearLink", {{"LinkIndex", 2}}, 1, 0,
         "62 1A 2B 3C 1F 2F 00 00 02 0F EF 08 02 00 00 00 00 00 00 00 C7"},
        {"SetFanLevel", fan, "SetFanLevel", {{"Value", 0x80}}, 1, 0, "62 1A 2B 3C 1F 11 80 02 00 00 00 00 00 00 00 00 00 00 00 00 6D"},
        {"GetFanLevel", fan, "GetFanLevel", {}, 0, 0, "62 1A 2B 3C 0F 19 03"},
        // A thermostat always takes checksums: its type says so, whatever the device claims.
        {"SetHeatMode", thermostat, "SetHeatMode", {}, 0, 0, "62 1A 2B 3C 1F 6B 04 00 00 00 00 00 00 00 00 00 00 00 00 00 91"},
        {"SetCoolSetpoint", thermostat, "SetCoolSetpoint", {{"Value", 0x80}}, 0, 0,
         "62 1A 2B 3C 1F 6C 80 00 00 00 00 00 00 00 00 00 00 00 00 00 14"},
        {"ReadThermostatData", thermostat, "ReadThermostatData", {}, 0, 0,
         "62 1A 2B 3C 1F 2E 00 00 02 00 00 00 00 00 00 00 00 00 00 00 D0"},
        {"GroupOn", trx, "GroupOn", {{"LinkGroup", 1}}, 0, 0, "61 01 11 FF"},
        {"GroupOff", trx, "GroupOff", {{"LinkGroup", 1}}, 0, 0, "61 01 13 00"},
        {"Startup", trx, "Startup", {}, 0, 0, "6B 00"},
        {"modem GetLinkDelta", trx, "GetLinkDelta", {}, 0, 0, "73"},
        {"modem ReadLinks", trx, "ReadLinks", {{"LinkIndex", -1}}, 0, 0, "75 3F F8"},
        {"modem WriteLink", trx, "WriteLink", modemLink, 0, 0, "76 3F E8 E2 01 1A 2B 3C 01 00 00"},
        {"modem ClearLink", trx, "ClearLink", {{"LinkIndex", 2}}, 0, 0, "76 3F E8 02 00 00 00 00 00 00 00"},
        {"RingRing", trx, "RingRing", {}, 0, 1, "77"},
        {"Ring", trx, "Ring", {}, 0, 0, "77"},
    };
    LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // LinkTrx step 0 is the 64 01 01 message, and step 1 carries the device address. With
        // checksum 1 that same step comes out 21 bytes long instead of 7.
        EXPECT_EQ(c.bytes, Build(c.type, c.command, c.input, c.checksum, c.step));
    }
}

TEST_F(ShippedConfig, ModemReadLinksAdvancesOneRecordPerResend)
{
    const auto trx = Match(ZevraDeviceIdentity(0x03, 0x15, 0x9B), true);
    const auto& step = trx.commands.at("ReadLinks")->MessageTemplate(0);
    // The step is marked for resending, with LinkRecordFlags.Used=0 as its receive-until
    // condition.
    EXPECT_TRUE(step.Resend());
    EXPECT_EQ("LinkRecordFlags.Used=0", step.ReceiveUntil());
    ZevraPropertyList input;
    input.Value("LinkIndex", -1);
    // values is reused across builds, so each BuildMessage carries on from the state the previous
    // call left.
    ZevraPropertyList values = SampleMessageWriter::CommandValues(input, modem, trx.properties);
    LogCapture log;
    std::string sent;
    for (int i = 0; i < 3; ++i) sent += SampleMessageWriter::BuildMessage(step, values, trx.behaviors).ToString() + " | ";
    // Starting from LinkIndex -1, the address goes 3FF8, 3FF0, 3FE8: each build moves 8 lower, one
    // record per resend.
    EXPECT_EQ("75 3F F8 | 75 3F F0 | 75 3F E8 | ", sent);
    // Past a full table the read goes on below the link memory, where the modem answers an end record.
    values.Value("LinkIndex", 1023);
    // Index 1023 gives 0x3FF8 minus 1024 records of 8 bytes (0x2000), which is 0x1FF8, hence 1F
    // F8.
    EXPECT_EQ("75 1F F8", SampleMessageWriter::BuildMessage(step, values, trx.behaviors).ToString());
}

TEST_F(ShippedConfig, RecognisesUnsolicitedMessages)
{
    const struct {
        const char* bytes;
        const char* name;
        const char* properties;
    } cases[] = {
        {"50 1A 2B 3C 11 22 33 0B 11 FF", "StandardMessage", "FromAddress=1A2B3C ToAddress=112233 Cmd1=11 Cmd2=FF MessageFlags.HopsLeft=2"},
        {"50 1A 2B 3C 11 22 33 2B 19 80", "StandardMessage", "MessageFlags.Ack=1"},
        {"50 1A 2B 3C 01 20 45 8B 01 00", "SetButtonPressed", "DevCat=01 SubCat=20 FirmwareVersion=45"},
        {"50 1A 2B 3C 00 00 01 CB 11 00", "OnBroadcast", "FromAddress=1A2B3C LinkGroup=01"},
        {"50 1A 2B 3C 00 00 02 CB 12 00", "FastOnBroadcast", "LinkGroup=02"},
        {"50 1A 2B 3C 00 00 01 CF 13 00", "OffBroadcast", "LinkGroup=01"},
        {"50 1A 2B 3C 00 00 01 CB 14 00", "FastOffBroadcast", "LinkGroup=01"},
        {"50 1A 2B 3C 00 00 01 CB 18 00", "IncrementEndBroadcast", "LinkGroup=01"},
        {"50 1A 2B 3C 00 00 01 CB 06 11", "OnSuccessBroadcast", "LinkGroup=01"},
        {"50 1A 2B 3C 00 00 01 CB 06 12", "FastOnSuccessBroadcast", ""},
        {"50 1A 2B 3C 00 00 01 CB 06 13", "OffSuccessBroadcast", ""},
        {"50 1A 2B 3C 00 00 01 CB 06 14", "FastOffSuccessBroadcast", ""},
        {"50 1A 2B 3C 11 22 33 4B 11 01", "OnCleanup", "ToAddress=112233 LinkGroup=01"},
        {"50 1A 2B 3C 11 22 33 4B 12 01", "FastOnCleanup", ""},
        {"50 1A 2B 3C 11 22 33 4B 13 01", "OffCleanup", "LinkGroup=01"},
        {"50 1A 2B 3C 11 22 33 4B 14 03", "FastOffCleanup", "LinkGroup=03"},
        {"50 1A 2B 3C 11 22 33 4B 18 01", "IncrementEndCleanup", ""},
        {"50 1A 2B 3C 11 22 33 6B 11 01", "StandardMessage", "MessageFlags.Ack=1"},  // a cleanup's acknowledgement
        {"50 1A 2B 3C 11 22 33 4B 6E 48", "StandardMessage", "Cmd1=6E Cmd2=48"},  // a thermostat status change
        {"53 01 01 1A 2B 3C 02 2A 45", "AllLinkingCompleted", "LinkCode=01 LinkGroup=01 FromAddress=1A2B3C DevCat=02 SubCat=2A"},
        {"53 FF 01 1A 2B 3C 02 2A 45", "AllUnLinkingCompleted", "FromAddress=1A2B3C"},
        {"56 01 03 1A 2B 3C", "GroupCleanupFailure", "LinkGroup=03 FromAddress=1A2B3C"},
        {"58 06", "GroupCleanupStatus", "TrxStatus=06"},
        {"54 03", "TrxButtonEvent", "ButtonEvent=03"},
        {"51 1A 2B 3C 11 22 33 1B 2E 00 00 03 02 0E 1E 20 18 28 00 D7 0A 14 31 1B", "ExtendedMessage", "Cmd1=2E Data2=03"},
    };
    LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        ZevraPropertyList values;
        int length = 0;
        // The expected name must be the first non-command template to match. The match must
        // consume the whole message, and the decoded values must include the listed pairs plus
        // MessageId.
        EXPECT_EQ(c.name, MatchGlobal(c.bytes, values, length));
        EXPECT_EQ(ByteArray(std::string(c.bytes)).Length(), length);
        EXPECT_TRUE(values.ContainsProperties(Properties(c.properties))) << values.ToString(0);
        EXPECT_TRUE(values.ContainsKey("MessageId"));
    }
    // Matching these messages must log no line containing ERROR.
    EXPECT_FALSE(log.Contains("ERROR"));
}

// Every template of the definition, on messages of random bytes (some with the
// template's literals in place): tried on the bytes alone (an empty list) or stored
// token by token (a list that already holds something), the outcome is the same.
TEST_F(ShippedConfig, EveryTemplateDecidesAlikeOnBytesAndOnStoredValues)
{
    // A fixed seed yields the same byte sequence on every run, so a failing message can be
    // reproduced from its printed bytes.
    std::mt19937 random(18);
    LogCapture log;
    int matches = 0;
    for (const auto& receive : config.ReceiveTemplateList()) {
        SCOPED_TRACE(receive->Name());
        const ByteArray shape = SampleBytes(*receive);
        // Byte 0, the message id, is never changed, and about one byte in four is replaced. Every
        // eighth round also drops the last byte, so short messages are tried too.
        for (int round = 0; round < 64; ++round) {
            ByteArray data(shape);
            for (int i = 1; i < data.Length(); ++i)
                if (random() % 4 == 0) data.Value(i, static_cast<int>(random() % 256));
            if (round % 8 == 0 && data.Length() > 1) data.Resize(data.Length() - 1);
            ZevraPropertyList empty, seeded;
            seeded.Value("Other", 1);
            // Both lengths start at -1, so the comparison also covers a call that leaves the
            // length untouched.
            int emptyLength = -1, seededLength = -1;
            const bool matched = receive->MatchTemplate(data, 0, emptyLength, empty);
            ASSERT_EQ(matched, receive->MatchTemplate(data, 0, seededLength, seeded)) << data.ToString();
            ASSERT_EQ(emptyLength, seededLength);
            if (!matched) continue;
            ++matches;
            // Once Other is added to the empty side, both lists must print alike, so a pre-filled
            // list gains exactly the decoded pairs and nothing else.
            empty.Value("Other", 1);
            ASSERT_EQ(empty.ToString(0), seeded.ToString(0)) << data.ToString();
        }
    }
    // At least one random message must match, or the loop would have exercised only rejections.
    EXPECT_GT(matches, 0);
}

TEST_F(ShippedConfig, RecognisesCommandReplies)
{
    const struct {
        const char* templateName;
        const char* bytes;
        const char* properties;
    } cases[] = {
        {"StandardMessageAck", "50 1A 2B 3C 11 22 33 2B 19 80", "Cmd1=19 Cmd2=80 MessageFlags.Ack=1 MessageFlags.Broadcast=0"},
        {"StandardMessageAck", "50 1A 2B 3C 11 22 33 AB 11 FD", "Cmd2=FD MessageFlags.Ack=1 MessageFlags.Broadcast=1"},
        {"IDRequestResponse", "50 1A 2B 3C 01 20 45 8B 01 00", "FromAddress=1A2B3C DevCat=01 SubCat=20 FirmwareVersion=45"},
        {"LinkRecordResponse", "51 1A 2B 3C 11 22 33 1B 2F 00 00 01 0F FF 00 A2 01 11 22 33 FF 1C 01 9D",
         "MemoryAddress=0FFF LinkRecordFlags.InUse=1 LinkRecordFlags.Controller=0 LinkRecordFlags.Used=1 LinkGroup=01 "
         "LinkAddress=112233 LinkData1=FF LinkData2=1C LinkData3=01"},
        {"TrxMemoryRecord", "59 3F F8 E2 01 1A 2B 3C 01 00 00",
         "MemoryAddress=3FF8 LinkRecordFlags.InUse=1 LinkRecordFlags.Controller=1 LinkAddress=1A2B3C LinkData1=01"},
        {"GetTrxInfo", "60 11 22 33 03 15 9B", "FromAddress=112233 DevCat=03 SubCat=15 FirmwareVersion=9B"},
        {"GetTrxConfiguration", "73 00 05 00", "LinkDelta=05 TrxConfigFlags.Monitor=0"},
        {"TrxBeep", "77", ""},
        {"TrxDeleteLinkRecord", "76 3F E8 02 00 00 00 00 00 00 00", "MemoryAddress=3FE8"},
    };
    LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        ZevraPropertyList values;
        int length = 0;
        // Templates are fetched by name, so their command context plays no part here; the match
        // must still cover every byte.
        ASSERT_TRUE(config.ReceiveTemplate(c.templateName).MatchTemplate(ByteArray(std::string(c.bytes)), 0, length, values));
        EXPECT_EQ(ByteArray(std::string(c.bytes)).Length(), length);
        EXPECT_TRUE(values.ContainsProperties(Properties(c.properties))) << values.ToString(0);
    }
    // The flag byte the link database rebuilds from a record.
    ZevraPropertyList record;
    int length;
    // cases[3] is the LinkRecordResponse row, so reordering cases changes this check. Its decoded
    // LinkRecordFlags parts, reassembled through the field definition, must give back A2, the byte
    // at that spot in the record.
    config.ReceiveTemplate("LinkRecordResponse")
        .MatchTemplate(ByteArray(std::string(cases[3].bytes)), 0, length, record);
    EXPECT_EQ(0xA2, config.Field("LinkRecordFlags").ToInt(record));

    // The echo of a written record is no deleted record; the echo of GetTrxInfo is an echo template.
    ZevraPropertyList written;
    // These bytes differ from the delete case only in the byte after 3F E8, which is E2 instead of
    // 02, and the delete template must refuse them.
    EXPECT_FALSE(config.ReceiveTemplate("TrxDeleteLinkRecord").MatchTemplate(ByteArray(std::string("76 3F E8 E2 01 1A 2B 3C 01 00 00")), 0, length, written));
    EXPECT_EQ(ZevraReceiveResponseType::Echo, config.ReceiveTemplate("GetTrxInfo").ResponseType());
    // Replies that belong to a command are never taken for unsolicited messages.
    for (const char* name : {"StandardMessageAck", "ExtendedMessageAck", "IDRequestResponse", "LinkRecordResponse", "TrxMemoryRecord",
                             "ThermostatDataReport", "ExtendedPropertiesResponse", "RemoveDeviceComplete"})
        EXPECT_EQ(ZevraReceiveContext::Command, config.ReceiveTemplate(name).Context()) << name;
}

TEST_F(ShippedConfig, ThermostatReportDecodesEveryValueTheBridgeReads)
{
    const auto thermostat = Match(ZevraDeviceIdentity(0x05, 0x0B, 0x10));
    const auto& command = *thermostat.commands.at("ReadThermostatData");
    const auto& step = command.MessageTemplate(0);
    ZevraPropertyList values;
    int length;
    // The step's own reply template decodes the report. EvaluateProperties in the receive context
    // then derives the Device and Time values from it, using the type's behaviors.
    ASSERT_TRUE(step.GetReceiveTemplate()->MatchTemplate(
        ByteArray(std::string("51 1A 2B 3C 11 22 33 1B 2E 00 00 03 02 0E 1E 20 18 28 00 D7 0A 14 31 1B")), 0, length, values));
    step.EvaluateProperties(values, Context::Receive, thermostat.behaviors);

    // What the command hands out: its "Output" patterns over the decoded reply.
    ZevraPropertyList output;
    // The command's Output string acts as the CopyFrom filter, so only keys matching its patterns
    // reach output.
    output.CopyFrom(values, true, command.Output());
    EXPECT_TRUE(output.ContainsProperties(Properties(
        "Device.CoolSetpoint=18 Device.HeatSetpoint=14 Device.EnergySetpoint=3 Device.FanMode=0 Device.HMode=1 Device.CMode=0 "
        "Device.Humidity=28 Device.MinimumOnOffTime=1 Device.StatusFlag=0A Device.SysMode=2 Device.Temperature=D7 Device.TempMode=1 "
        "TimeDay=2 TimeHour=0E TimeMinute=1E")))
        << output.ToString(0);
    for (const char* key : {"Device.CoolSetpoint", "Device.HeatSetpoint", "Device.EnergySetpoint", "Device.FanMode", "Device.HMode",
                            "Device.CMode", "Device.Humidity", "Device.MinimumOnOffTime", "Device.StatusFlag", "Device.SysMode",
                            "Device.Temperature", "Device.TempMode", "TimeDay", "TimeHour", "TimeMinute"})
        EXPECT_TRUE(output.ContainsKey(key)) << key;
    // Raw message keys such as Cmd1 are left out of the output.
    EXPECT_FALSE(output.ContainsKey("Cmd1"));
}

// An input is bounded by the bytes it is written into, also through rules that copy it
// (Cmd2="OnLevel"); one that only feeds functions or conditions has no bound here.
TEST_F(ShippedConfig, InputRangesFollowWhereTheMessagesPutEachInput)
{
    const ZevraDeviceIdentity dimmer(0x01, 0x20, 0x45), fanLight(0x01, 0x2E, 0x45), trx(0x03, 0x15, 0x9B);
    struct Case {
        ZevraDeviceIdentity identity;
        bool isModem;
        const char* command;
        const char* input;
        long long high;  // -1: no bound
    } cases[] = {
        {dimmer, false, "On", "OnLevel", 0xFF},
        {dimmer, false, "WriteLink", "LinkGroup", 0xFF},
        {dimmer, false, "WriteLink", "LinkData3", 0xFF},
        {dimmer, false, "WriteLink", "LinkAddress", -1},
        {dimmer, false, "WriteLink", "LinkIndex", -1},
        {dimmer, false, "WriteLink", "LinkType", -1},
        {fanLight, false, "SetFanLevel", "Value", 0xFF},
        {trx, true, "WriteLink", "LinkAddress", 0xFFFFFF},
        {trx, true, "WriteLink", "LinkData1", 0xFF},
        {trx, true, "ReadLinks", "LinkIndex", -1},
        {trx, true, "GroupOn", "LinkGroup", 0xFF},
    };
    for (const auto& c : cases) {
        const ZevraDeviceTypeInfo info = Match(c.identity, c.isModem);
        const auto command = info.commands.find(c.command);
        ASSERT_NE(info.commands.end(), command) << c.command;
        const ZevraInputRanges::Range* range = command->second->InputRanges().Find(c.input);
        // A negative high means the command must record no range for that input at all.
        if (c.high < 0) {
            EXPECT_EQ(nullptr, range) << c.command << " " << c.input;
            continue;
        }
        ASSERT_NE(nullptr, range) << c.command << " " << c.input;
        // Every recorded range starts at 0. One-byte inputs end at FF, and the modem's three-byte
        // LinkAddress ends at FFFFFF.
        EXPECT_EQ(0, range->low) << c.command << " " << c.input;
        EXPECT_EQ(c.high, range->high) << c.command << " " << c.input;
    }
    // LinkTrx, reached without a device type, still bounds LinkGroup to one byte.
    const ZevraInputRanges::Range* linkGroup = config.UnqualifiedCommand("LinkTrx").InputRanges().Find("LinkGroup");
    ASSERT_NE(nullptr, linkGroup);
    EXPECT_EQ(0xFF, linkGroup->high);
}

TEST_F(ShippedConfig, InputOutsideItsRangeIsRefusedByName)
{
    const ZevraDeviceTypeInfo info = Match(ZevraDeviceIdentity(0x01, 0x20, 0x45));
    const ZevraInputRanges& ranges = info.commands.at("On")->InputRanges();
    for (int level : {0, 128, 255}) {
        ZevraPropertyList input;
        // The lowercase "onlevel" is still checked and passes, and 0 and 255 are inside the
        // inclusive bounds.
        input.Value("onlevel", level);
        EXPECT_NO_THROW(ranges.Check("On", input)) << level;
    }
    // -1 and 256 lie just outside the bounds, and 0x1000000 lies far outside.
    for (int level : {-1, 256, 300, 0x1000000}) {
        ZevraPropertyList input;
        input.Value("OnLevel", level);
        try {
            ranges.Check("On", input);
            ADD_FAILURE() << level;
        } catch (const ArgumentOutOfRangeException& e) {
            // The message gives the value and both bounds in decimal, along with the argument and
            // command names.
            EXPECT_EQ("Value " + std::to_string(level) + " of argument 'OnLevel' for device command 'On' is outside 0 to 255.",
                      e.Message());
        }
    }
    EXPECT_NO_THROW(ranges.Check("On", ZevraPropertyList())) << "a missing input is not the range's business";
}

}
