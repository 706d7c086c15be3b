/*
 * Tests receive, send, message and device-command templates against byte arrays written as hex
 * strings. A shared fixture builds a field list with two 3-byte addresses and a one-byte flags
 * field split into six subfields. Every receive template is built from that field list, with
 * message id 0x50 unless a test passes another. Receive tests check the match result, the consumed
 * length and the decoded properties, where the first byte is always the message id. Send tests
 * check the bytes produced from a property list. The rest cover how message and command templates
 * pick names, ids, fields, properties and steps, and how device identities compare.
 */
#include <cstdio>

#include <gtest/gtest.h>

#include "common/Exception.h"
#include "dwserver/protocol/ZevraDeviceCommandTemplate.h"
#include "dwserver/protocol/ZevraDeviceIdentity.h"
#include "dwserver/protocol/ZevraDeviceTypeInfo.h"
#include "dwserver/protocol/ZevraFieldList.h"
#include "dwserver/protocol/ZevraMessageTemplate.h"
#include "dwserver/protocol/ZevraPropertyList.h"
#include "tests/protocol/ProtocolTestSupport.h"

using namespace Zevra;
using Context = ZevraMessagePropertyContext;

namespace {

// The standard message layout of docs/wire-protocol.md, section 2.
class Templates : public ::testing::Test {
protected:
    Templates()
    {
        fields.Add(std::make_shared<ZevraField>("FromAddress", 3));
        fields.Add(std::make_shared<ZevraField>("ToAddress", 3));
        ZevraField::Subfields flags;
        // The subfields fill the flags byte from the low bit upward, as the decoding tests show:
        // 0x0B gives MaxHops=3 (bits 0-1), HopsLeft=2 (bits 2-3) and Ack=0 (bit 5), while 0x2B
        // sets Ack and 0x4B sets Group (bit 6).
        const std::vector<std::pair<const char*, int>> layout = {{"MaxHops", 2}, {"HopsLeft", 2}, {"ExtendedFlag", 1},
                                                                 {"Ack", 1},     {"Group", 1},    {"Broadcast", 1}};
        for (const auto& [name, bits] : layout) flags.push_back(std::make_shared<ZevraSubfield>("MessageFlags", name, bits));
        fields.Add(std::make_shared<ZevraField>("MessageFlags", flags));
    }

    // Builds a receive template of response type Message in the global context, with no property
    // rules, over the fixture's fields; the defaults give id 0x50 and name "Standard", so only
    // tests that need another id or name pass them.
    std::shared_ptr<ZevraReceiveTemplate> Receive(const std::string& templateText, const std::string& condition = "",
                                                  int messageId = 0x50, const std::string& name = "Standard")
    {
        return std::make_shared<ZevraReceiveTemplate>(messageId, name, templateText, ZevraReceiveResponseType::Message, condition, fields,
                                                      ZevraMessagePropertyList(), ZevraReceiveContext::Global);
    }

    ZevraFieldList fields;
};

TEST_F(Templates, ReceiveTemplateDecodesAStandardMessage)
{
    auto receive = Receive("FromAddress ToAddress MessageFlags Cmd1 Cmd2");
    // Ten bytes: id 50, FromAddress 1A2B3C, ToAddress 112233, flags 0B, Cmd1 11, Cmd2 FF; the
    // matched length counts the id byte too.
    const ByteArray data(std::string("50 1A 2B 3C 11 22 33 0B 11 FF"));
    ZevraPropertyList values;
    // Starts at -1 so the check below proves MatchTemplate wrote the length.
    int length = -1;
    ASSERT_TRUE(receive->MatchTemplate(data, 0, length, values));
    EXPECT_EQ(10, length);
    EXPECT_EQ(0x1A2B3C, values.Value("FromAddress"));
    EXPECT_EQ(0x112233, values.Value("ToAddress"));
    EXPECT_EQ(3, values.Value("MessageFlags.MaxHops"));
    EXPECT_EQ(2, values.Value("MessageFlags.HopsLeft"));
    EXPECT_EQ(0, values.Value("MessageFlags.Ack"));
    EXPECT_EQ(0x11, values.Value("Cmd1"));
    EXPECT_EQ(0xFF, values.Value("Cmd2"));
    EXPECT_EQ(0x50, values.Value("MessageId"));

    // One byte short, or at another start.
    ZevraPropertyList fresh;
    EXPECT_FALSE(receive->MatchTemplate(ByteArray(std::string("50 1A 2B 3C 11 22 33 0B 11")), 0, length, fresh));
    // A failed match still writes the length, and writes 0.
    EXPECT_EQ(0, length);
    const ByteArray framed(std::string("02 50 1A 2B 3C 11 22 33 0B 11 FF 06"));
    ZevraPropertyList again;
    EXPECT_TRUE(receive->MatchTemplate(framed, 1, length, again));
    EXPECT_EQ(10, length);
    // Start 0 sees 02 rather than the id 50, and -1 and 12 fall outside the 12-byte buffer; none
    // of them may match.
    for (int start : {0, -1, 12}) {
        ZevraPropertyList other;
        EXPECT_FALSE(receive->MatchTemplate(framed, start, length, other)) << start;
    }
}

TEST_F(Templates, LiteralAndSkipTokens)
{
    auto receive = Receive("?? 06 Value");
    const struct {
        const char* bytes;
        bool match;
    } cases[] = {{"50 AA 06 42", true}, {"50 BB 06 43 99", true}, {"50 AA 07 42", false}, {"50 AA 06", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        ZevraPropertyList values;
        int length;
        EXPECT_EQ(c.match, receive->MatchTemplate(ByteArray(std::string(c.bytes)), 0, length, values));
        if (c.match) {
            EXPECT_EQ(4, length);
            // substr(9, 2) picks the fourth hex pair, 42 or 43, and ToString(0) prints each value
            // as two hex digits in key order.
            EXPECT_EQ("MessageId=50 Value=" + std::string(c.bytes).substr(9, 2), values.ToString(0));  // nothing for ??
        }
    }
}

TEST_F(Templates, ReceiveConditionDecidesAndAFaultyOneCountsAsMet)
{
    auto ack = Receive("FromAddress ToAddress MessageFlags Cmd1 Cmd2", "MessageFlags.Ack=1");
    ZevraPropertyList values;
    int length;
    // Flags 0x0B have bit 5 clear, so Ack=0 and the condition fails; 0x2B sets that bit and the
    // same bytes match.
    EXPECT_FALSE(ack->MatchTemplate(ByteArray(std::string("50 1A 2B 3C 11 22 33 0B 11 FF")), 0, length, values));
    ZevraPropertyList acked;
    EXPECT_TRUE(ack->MatchTemplate(ByteArray(std::string("50 1A 2B 3C 11 22 33 2B 11 FF")), 0, length, acked));

    // The condition names a property the template never decodes; the match goes ahead as if the
    // condition held and a warning is logged.
    auto faulty = Receive("Cmd1", "Missing=1", 0x50, "Faulty");
    LogCapture log;
    ZevraPropertyList other;
    EXPECT_TRUE(faulty->MatchTemplate(ByteArray(std::string("50 11")), 0, length, other));
    EXPECT_TRUE(log.Contains("WARNING: Skipping condition 'Missing=1' for receive template 'Faulty' due to error in condition"));
}

// A template is tried on the bytes alone when the caller's list is empty, and stored
// token by token otherwise; both must agree on every outcome and property.
TEST_F(Templates, MatchingOnTheBytesAgreesWithMatchingOnStoredValues)
{
    // A 4-byte field, used to show that a condition compares it as a signed number.
    fields.Add(std::make_shared<ZevraField>("Wide", 4));
    const struct {
        const char* text;
        const char* condition;
        const char* bytes;
        bool match;
        const char* properties;  // of the empty list, without MessageId
    } cases[] = {
        {"FromAddress ToAddress MessageFlags Cmd1 Cmd2", "MessageFlags.Group=1 and MessageFlags.Ack=0", "50 1A 2B 3C 11 22 33 4B 13 01", true,
         "Cmd1=13 Cmd2=1 FromAddress=1A2B3C MessageFlags.Ack=0 MessageFlags.Broadcast=0 MessageFlags.ExtendedFlag=0 "
         "MessageFlags.Group=1 MessageFlags.HopsLeft=2 MessageFlags.MaxHops=3 ToAddress=112233"},
        {"FromAddress ToAddress MessageFlags Cmd1 Cmd2", "MessageFlags.Group=1", "50 1A 2B 3C 11 22 33 0B 13 01", false, ""},
        {"fromaddress ?? 13 Cmd2", "", "50 1A 2B 3C 99 13 07", true, "Cmd2=7 FromAddress=1A2B3C"},  // the field's own spelling
        {"fromaddress ?? 13 Cmd2", "", "50 1A 2B 3C 99 14 07", false, ""},
        {"fromaddress ?? 13 Cmd2", "", "50 1A 2B 3C 99 13", false, ""},
        {"Value Value", "value=2", "50 01 02", true, "Value=2"},  // the last one read wins, in the condition too
        {"Value Value", "Value=1", "50 01 02", false, ""},
        {"Wide", "Wide<0", "50 80 00 00 01", true, "Wide=80000001"},
        {"Cmd1", "Cmd1>'0F' or Cmd1=A", "50 0A", true, "Cmd1=A"},
        {"Cmd1", "(Cmd1=5)", "50 05", true, "Cmd1=5"},  // left to the text evaluator
        {"Cmd1", "Missing=1", "50 05", true, "Cmd1=5"},  // faulty: counts as met
        {"", "", "50", true, ""},
        {"", "", "51", false, ""},
    };
    // One capture for the whole loop keeps the warning from the faulty-condition case out of the
    // test output.
    LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " | " + c.condition + " | " + c.bytes);
        auto receive = Receive(c.text, c.condition);
        const ByteArray data{std::string(c.bytes)};
        ZevraPropertyList empty;
        int emptyLength = -1;
        // An empty list takes the bytes-only path.
        const bool matched = receive->MatchTemplate(data, 0, emptyLength, empty);
        EXPECT_EQ(c.match, matched);
        ZevraPropertyList seeded;
        // Any entry in the list forces the stored-values path.
        seeded.Value("Other", 7);
        int seededLength = -1;
        EXPECT_EQ(matched, receive->MatchTemplate(data, 0, seededLength, seeded));
        EXPECT_EQ(emptyLength, seededLength);
        if (!matched) continue;
        // Every matching case is written so that the template uses all of its bytes.
        EXPECT_EQ(data.Length(), emptyLength);
        std::string decoded;
        for (const auto& [key, item] : empty.AllItems()) {
            if (key == "MessageId") continue;
            char value[16];
            // %X prints no leading zero, so Cmd2 is shown as 1 rather than 01 in the expected
            // strings.
            std::snprintf(value, sizeof value, "%X", static_cast<unsigned int>(item.value));
            decoded += (decoded.empty() ? "" : " ") + key + "=" + value;
        }
        EXPECT_EQ(c.properties, decoded);
        EXPECT_EQ(0x50, empty.Value("MessageId"));
        // The seeded list also holds Other=7, so adding it here makes the two lists comparable.
        empty.Value("Other", 7);
        EXPECT_EQ(empty.ToString(0), seeded.ToString(0));
    }
}

// With properties of the caller in the list (a command's input), the condition may
// name them, and a constant among them refuses a decoded value as soon as it is read.
TEST_F(Templates, CallersPropertiesTakePartInTheMatch)
{
    // With Limit=0x10, Cmd1=0x11 passes the condition and Cmd1=0x05 does not.
    auto above = Receive("Cmd1", "Cmd1>Limit");
    int length;
    for (const auto& [bytes, match] : {std::pair<const char*, bool>{"50 11", true}, {"50 05", false}}) {
        ZevraPropertyList values;
        values.Value("Limit", 0x10);
        EXPECT_EQ(match, above->MatchTemplate(ByteArray(std::string(bytes)), 0, length, values)) << bytes;
    }

    auto later = Receive("Cmd1 06");
    ZevraPropertyList constant;
    // Cmd1 is a read-only 5, so decoding 07 into it throws rather than returning false; decoding
    // 05 leaves it unchanged and matching goes on to the literal 06.
    constant.DefineValue("Cmd1", 5, true);
    EXPECT_THROW(later->MatchTemplate(ByteArray(std::string("50 07 09")), 0, length, constant), ReadOnlyPropertyException);
    EXPECT_TRUE(later->MatchTemplate(ByteArray(std::string("50 05 06")), 0, length, constant));
}

// A token that could never be stored as a property is refused when the template is
// made, so matching received bytes cannot fail on it.
TEST_F(Templates, InvalidTokensAreRefusedAtConstruction)
{
    for (const char* text : {"FromAddress 1abc", "a-b", "Cmd1 ???", "123"}) {
        SCOPED_TRACE(text);
        try {
            Receive(text);
            FAIL() << "no exception";
        } catch (const FormatException& e) {
            EXPECT_NE(std::string::npos, e.Message().find("is not a valid key."));
        }
    }
    // A field's name is checked the same way as any other token.
    fields.Add(std::make_shared<ZevraField>("Bad-Field", 1));
    EXPECT_THROW(Receive("Bad-Field"), FormatException);
    // A lowercase hex literal, an uppercase one and a key starting with an underscore that
    // contains a dot are all accepted.
    EXPECT_NO_THROW(Receive("?? 0a FF Data1 _x.y"));
}

TEST_F(Templates, SendTemplateResolvesFieldsPropertiesAndLiterals)
{
    ZevraMessagePropertyList none;
    // Output is the id 62, then ToAddress (3 bytes), the flags byte, Cmd1, Cmd2 and the literal
    // 06.
    const ZevraSendTemplate send(0x62, "StandardMessage", "ToAddress MessageFlags Cmd1 Cmd2 06", fields, none);
    ZevraPropertyList values;
    values.Value("ToAddress", 0x1A2B3C);
    values.Value("MessageFlags.MaxHops", 3);
    values.Value("MessageFlags.HopsLeft", 3);
    values.Value("Cmd1", 0x11);
    // The flags byte comes from MaxHops=3 and HopsLeft=3 in bits 0-3, which is 0x0F.
    values.Value("Cmd2", 0x1FF);  // one byte: the low 8 bits
    // Pre-filled with 99 to show that CreateMessage replaces the buffer rather than appending to
    // it.
    ByteArray out(std::string("99"));
    send.CreateMessage(values, out);
    EXPECT_EQ("62 1A 2B 3C 0F 11 FF 06", out.ToString());

    // Only Cmd1 is set, so ToAddress, the first token, is the one reported as unresolved.
    values = ZevraPropertyList();
    values.Value("Cmd1", 0x11);
    try {
        send.CreateMessage(values, out);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ("Failed to create message using SendTemplate 'StandardMessage', could not resolve 'ToAddress' in template "
                  "'ToAddress MessageFlags Cmd1 Cmd2 06'",
                  e.Message());
    }

    // An empty template produces only the id byte and logs the message it created.
    const ZevraSendTemplate empty(0x77, "Beep", "", fields, none);
    LogCapture log;
    empty.CreateMessage(values, out);
    EXPECT_EQ("77", out.ToString());
    EXPECT_TRUE(log.Contains("Create message using SendTemplate='Beep' -> 77 ...\n  MessageId=77\n  Template=''"));
    EXPECT_EQ("ZevraSendTemplate Name=\"Beep\" MessageId=\"77\" Template=\"\"", empty.ToString());
}

TEST_F(Templates, MessageTemplateNameAndIdDefaults)
{
    auto x = Receive("Cmd1", "", 0x62, "X");
    const ZevraMessagePropertyList none;
    // With no send template and id 0, the step takes both its name and its id from the receive
    // template x.
    const ZevraMessageTemplate fromReceive("", nullptr, nullptr, nullptr, x, 0, false, "", false, true, false, false, "", "", "", none);
    EXPECT_EQ("X", fromReceive.Name());
    EXPECT_EQ(0x62, fromReceive.MessageId());

    // With only an id, the name is the id in hex, the fields fall back to the shared Null list,
    // and the message is the single id byte.
    const ZevraMessageTemplate fromId("", nullptr, nullptr, nullptr, nullptr, 0x77, false, "", false, true, false, false, "", "", "", none);
    EXPECT_EQ("77", fromId.Name());
    EXPECT_EQ(&ZevraFieldList::Null(), &fromId.Fields());
    ZevraPropertyList values;
    ByteArray out;
    fromId.CreateMessage(values, out);
    EXPECT_EQ("77", out.ToString());

    // With neither templates nor an id, the name stays empty.
    const ZevraMessageTemplate nothing("", nullptr, nullptr, nullptr, nullptr, 0, false, "", false, true, false, false, "", "", "", none);
    EXPECT_EQ("", nothing.Name());

    // ReceiveUntilTrxNak implies a resend and rules out the bridge's retry.
    const ZevraMessageTemplate untilNak("", nullptr, nullptr, nullptr, x, 0, false, "", true, true, false, false, "", "", "", none);
    EXPECT_TRUE(untilNak.Resend());
    EXPECT_FALSE(untilNak.RetryOnTrxNak());
}

TEST_F(Templates, MessageTemplateRefusesConflictingAttributes)
{
    const ZevraMessagePropertyList none;
    auto send = std::make_shared<ZevraSendTemplate>(0x62, "StandardMessage", "Cmd1", fields, none);
    try {
        // A send template together with a nonzero id is refused.
        ZevraMessageTemplate("", send, nullptr, nullptr, nullptr, 0x62, false, "", false, true, false, false, "", "", "", none);
        FAIL();
    } catch (const ArgumentException& e) {
        EXPECT_EQ("'SendTemplate' and 'MessageId' cannot both be specified, only one can be specified at a time.", e.Message());
    }
    try {
        // A ReceiveUntil condition ("A=1") together with the ReceiveUntilTrxNak flag is refused.
        ZevraMessageTemplate("", send, nullptr, nullptr, nullptr, 0, false, "A=1", true, true, false, false, "", "", "", none);
        FAIL();
    } catch (const ArgumentException& e) {
        EXPECT_EQ("'ReceiveUntil' and 'ReceiveUntilTrxNak' cannot both be specified, only one can be specified at a time.", e.Message());
    }
}

TEST_F(Templates, MessageTemplateCombinesPropertiesByPhase)
{
    ZevraMessagePropertyList sendRules;
    sendRules.Add("Plain", "1");
    // The only rule here given its own context; "Plain" keeps the default.
    sendRules.Add("AckOnly", "2", Context::Ack);
    auto send = std::make_shared<ZevraSendTemplate>(0x62, "Send", "Cmd1", fields, sendRules);
    ZevraMessagePropertyList receiveRules;
    receiveRules.Add("Decoded", "3");
    auto receive = std::make_shared<ZevraReceiveTemplate>(0x50, "Reply", "Cmd1", ZevraReceiveResponseType::Message, "", fields,
                                                          receiveRules, ZevraReceiveContext::Command);
    ZevraMessagePropertyList own;
    own.Add("Step", "4");
    // Expected rule order: the send template's rules (Plain as Send, AckOnly as Ack), then the
    // receive template's rules in Receive context, then the step's own rules in Send context.
    const ZevraMessageTemplate step("", send, nullptr, nullptr, receive, 0, false, "", false, true, false, false, "", "", "", own);

    const auto& rules = step.Properties().AllRules();
    ASSERT_EQ(4u, rules.size());
    EXPECT_EQ(Context::Send, rules[0].context);
    EXPECT_EQ(Context::Ack, rules[1].context);
    EXPECT_EQ(Context::Receive, rules[2].context);
    EXPECT_EQ(Context::Send, rules[3].context);
    // The step uses the field list of its send template.
    EXPECT_EQ(&send->Fields(), &step.Fields());

    ZevraPropertyList received;
    // Only the rule in the Receive context applies, so "3" is stored and shows as 03.
    step.EvaluateProperties(received, Context::Receive, NameSet());
    EXPECT_EQ("Decoded=03", received.ToString(0));
}

TEST_F(Templates, ChecksumStepPicksItsTemplateByDeviceChecksum)
{
    const ZevraMessagePropertyList none;
    auto standard = std::make_shared<ZevraSendTemplate>(0x62, "StandardMessage", "Cmd1", fields, none);
    auto extended = std::make_shared<ZevraSendTemplate>(0x62, "ExtendedMessage", "Cmd1 Data14", fields, none);
    // The second template is used only when Device.Checksum is 1 or 2; when it is absent or 0 the
    // first is used, so Data14 is emitted only then.
    const ZevraMessageTemplate step("", standard, extended, nullptr, nullptr, 0, false, "", false, true, false, false, "", "", "", none);
    const struct {
        int checksum;  // -1: absent
        const char* bytes;
    } cases[] = {{-1, "62 11"}, {0, "62 11"}, {1, "62 11 D1"}, {2, "62 11 D1"}};
    for (const auto& c : cases) {
        ZevraPropertyList values;
        values.Value("Cmd1", 0x11);
        values.Value("Data14", 0xD1);
        if (c.checksum >= 0) values.Value("Device.Checksum", c.checksum);
        ByteArray out;
        step.CreateMessage(values, out);
        EXPECT_EQ(c.bytes, out.ToString()) << c.checksum;
    }
}

TEST(CommandTemplate, MatchesByRangesOrBehavior)
{
    const ZevraMessagePropertyList none;
    auto step = std::make_shared<ZevraMessageTemplate>("Beep", nullptr, nullptr, nullptr, nullptr, 0x77, false, "", false, true, false, false,
                                                       "", "", "", none);
    // The second argument requires the identity's first number to be 01, and "10-" allows any
    // third number from 0x10 up; the second number is left free.
    const ZevraDeviceCommandTemplate ranged("On", "01", "", "10-", "", "OnLevel", "OnLevel", {step});
    EXPECT_TRUE(ranged.MatchTemplate(ZevraDeviceIdentity(0x01, 0x99, 0x45)));
    EXPECT_FALSE(ranged.MatchTemplate(ZevraDeviceIdentity(0x02, 0x99, 0x45)));
    // The first call fails on the first number and the second on a third number, 0x05, below 0x10.
    EXPECT_FALSE(ranged.MatchTemplate(ZevraDeviceIdentity(0x01, 0x99, 0x05)));
    EXPECT_FALSE(ranged.Unqualified());
    // A ranged template has no behavior, so an empty behavior name does not match.
    EXPECT_FALSE(ranged.MatchTemplate(std::string("")));

    const ZevraDeviceCommandTemplate behavior("On", "", "", "", "Dimmable", "", "", {step});
    EXPECT_TRUE(behavior.MatchTemplate(std::string("Dimmable")));
    // Behavior names are compared with case.
    EXPECT_FALSE(behavior.MatchTemplate(std::string("dimmable")));
    EXPECT_FALSE(behavior.Unqualified());
    // With no ranges and no behavior the template is unqualified.
    EXPECT_TRUE(ZevraDeviceCommandTemplate("IDRequest", "", "", "", "", "", "", {step}).Unqualified());

    EXPECT_EQ(1, ranged.MessageCount());
    EXPECT_EQ("Beep", ranged.MessageTemplate(0).Name());
    EXPECT_THROW(ranged.MessageTemplate(1), ArgumentOutOfRangeException);
    try {
        ZevraDeviceCommandTemplate("Empty", "", "", "", "", "", "", {});
        FAIL();
    } catch (const ArgumentException& e) {
        EXPECT_EQ("Argument value for parameter 'templates' does not fall within the expected range. The instance must be initialized with "
                  "one or more templates.",
                  e.Message());
    }
    // "1G" is not hex, so the constructor throws.
    EXPECT_THROW(ZevraDeviceCommandTemplate("Bad", "1G", "", "", "", "", "", {step}), FormatException);
}

TEST(DeviceIdentity, ComparesTheThreeNumbersOnly)
{
    EXPECT_TRUE(ZevraDeviceIdentity().Empty());
    EXPECT_FALSE(ZevraDeviceIdentity(0, 0, 1).Empty());
    // The fourth argument plays no part in equality; only the three numbers count.
    EXPECT_EQ(ZevraDeviceIdentity(1, 2, 3, "A"), ZevraDeviceIdentity(1, 2, 3, "B"));
    EXPECT_NE(ZevraDeviceIdentity(1, 2, 3), ZevraDeviceIdentity(1, 2, 4));

    ZevraDeviceTypeInfo info;
    info.name = "Dimmer";
    info.identity = ZevraDeviceIdentity(1, 2, 3, "SKU");
    info.groups = 4;
    info.behaviors.insert("Dimmable");
    info.properties.Value("Device.X", 1);
    EXPECT_FALSE(info.Empty());
    // Clear empties every part but sets groups back to 1, not 0.
    info.Clear();
    EXPECT_TRUE(info.Empty());
    EXPECT_TRUE(info.identity.Empty());
    EXPECT_EQ(1, info.groups);
    EXPECT_TRUE(info.behaviors.empty());
    EXPECT_TRUE(info.properties.Empty());
}

}
