// The bus's wire format: values and messages written in the exact bytes the bus
// expects, read back unchanged, and every malformed input refused without reading
// past its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HAPeng/mdns/DBusMessage.h"
#include "HAPeng/mdns/DBusReader.h"
#include "HAPeng/mdns/DBusSignature.h"
#include "HAPeng/mdns/DBusWriter.h"

namespace {

using hapmdns::DBusMessage;
using hapmdns::DBusMessageType;
using hapmdns::DBusReader;
using hapmdns::DBusSignature;
using hapmdns::DBusValue;
using hapmdns::DBusWriter;

// Lower-case hex, two digits per byte, so failed comparisons print readable bytes.
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xf];
    }
    return out;
}

// Blanks only group the digits. A lone trailing digit is dropped, and std::stoi throws on a
// non-hex pair.
std::string unhex(const std::string& text)
{
    std::string out;
    std::string digits;
    for (const char c : text)
        if (c != ' ')
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out += char(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

// A header field as the bus writes it: a struct of the field code and a variant holding the value,
// matching the array signature "(yv)" used below.
DBusValue field(uint8_t code, DBusValue value)
{
    return DBusValue::structure({DBusValue::byte(code), DBusValue::variant(std::move(value))});
}

// A signal with the given body signature and raw body bytes, its header written
// field by field so the body can be anything.
std::string rawSignal(const std::string& signature, const std::string& body)
{
    // The fixed header is 'l' for little-endian, message type 4 (signal), no flags and protocol
    // version 1. Then come the body length, taken from the raw bytes, and serial 5. Fields 1, 2
    // and 3 give the path, interface and member a signal needs.
    std::string out;
    DBusWriter writer(out);
    for (const uint8_t b : {uint8_t('l'), uint8_t(4), uint8_t(0), uint8_t(1)})
        writer.putByte(b);
    writer.putUint32(uint32_t(body.size()));
    writer.putUint32(5);
    std::vector<DBusValue> fields = {field(1, DBusValue::objectPath("/a")), field(2, DBusValue::string("a.b")),
                                     field(3, DBusValue::string("C"))};
    // An empty signature leaves out field 8 altogether, which the case of a body without a
    // signature depends on.
    if (!signature.empty())
        fields.push_back(field(8, DBusValue::signature(signature)));
    writer.write(DBusValue::array("(yv)", fields));
    // The body starts on an 8-byte boundary after the header fields, so the padding is written
    // before the raw body is appended.
    writer.align(8);
    return out + body;
}

DBusMessage sampleCall()
{
    // Arguments shaped like the announcement's AddService call, ending in an array of byte arrays,
    // so one sample spans ints, strings, a uint16 and nested arrays.
    return DBusMessage::methodCall(
        "org.freedesktop.Avahi", "/Client1/EntryGroup1", "org.freedesktop.Avahi.EntryGroup", "AddService",
        {DBusValue::int32(-1), DBusValue::int32(-1), DBusValue::uint32(0), DBusValue::string("Hub Bridge"),
         DBusValue::string("_hap._tcp"), DBusValue::string(""), DBusValue::string(""), DBusValue::uint16(8020),
         DBusValue::array("ay", {DBusValue::bytes("c#=1"), DBusValue::bytes("ff=0"), DBusValue::bytes("s")})});
}

TEST(DBusWriterTest, WritesTheBusesExactBytes)
{
    struct Case {
        const char* what;
        std::vector<DBusValue> values;
        const char* bytes;
    };
    // Each value starts at its type's alignment (4 for strings and arrays, 8 for structs), counted
    // from the buffer's start, zero padded, little-endian. In the array of byte arrays, the length
    // 0x0e counts 4+1 bytes for "a", 3 padding bytes and 4+2 for "bc", 14 in all, not counting the
    // length word itself. An empty array of structs still pads to 8 after its length.
    const Case cases[] = {
        {"byte then padded uint32", {DBusValue::byte(5), DBusValue::uint32(7)}, "05000000 07000000"},
        {"boolean and negative int32", {DBusValue::boolean(true), DBusValue::int32(-2)}, "01000000 feffffff"},
        {"uint16 then string on 4", {DBusValue::uint16(0x1234), DBusValue::string("x")}, "3412 0000 01000000 7800"},
        {"object path", {DBusValue::objectPath("/a")}, "02000000 2f6100"},
        {"signature then variant", {DBusValue::signature("ay"), DBusValue::variant(DBusValue::byte(9))},
         "02617900 01790009"},
        {"odd byte array then uint32", {DBusValue::bytes("abc"), DBusValue::uint32(1)}, "03000000 61626300 01000000"},
        {"array of byte arrays",
         {DBusValue::array("ay", {DBusValue::bytes("a"), DBusValue::bytes("bc")})},
         "0e000000 01000000 61000000 02000000 6263"},
        {"empty array of structs pads to 8", {DBusValue::array("(yv)", {})}, "00000000 00000000"},
        {"byte then struct on 8", {DBusValue::byte(1), DBusValue::structure({DBusValue::byte(2), DBusValue::uint32(3)})},
         "01000000 00000000 02000000 03000000"},
        {"variant of uint32 pads inside", {DBusValue::variant(DBusValue::uint32(1))}, "01750000 01000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        DBusWriter writer(out);
        for (const DBusValue& value : c.values)
            writer.write(value);
        // Comparing hex text makes a mismatch show where the bytes differ.
        EXPECT_EQ(hex(out), hex(unhex(c.bytes)));
    }
}

TEST(DBusMessageTest, HelloIsEncodedByteForByte)
{
    DBusMessage hello =
        DBusMessage::methodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello");
    // The expected header carries serial 1 in bytes 8 to 11.
    hello.serial = 1;
    // The header 6c 01 00 01 means little-endian, method call, no flags, version 1, followed by
    // body length 0, serial 1 and field array length 0x6d. Path takes 8+21+1 = 30 bytes padded to
    // 32, interface 8+20+1 padded to 32, member 8+5+1 padded to 16, and destination 8+20+1 = 29.
    // That gives 109 = 0x6d, with the last padding not counted. Three bytes then pad 16+109 to
    // 128.
    const std::string expected = unhex(
        "6c010001 00000000 01000000 6d000000"
        // path
        "01016f00 15000000") + "/org/freedesktop/DBus" + unhex("00 0000"
        // interface
        "02017300 14000000") + "org.freedesktop.DBus" + unhex("00 000000"
        // member
        "03017300 05000000") + "Hello" + unhex("00 0000"
        // destination, then padding to 8
        "06017300 14000000") + "org.freedesktop.DBus" + unhex("00 000000");
    EXPECT_EQ(hex(hello.encode()), hex(expected));
}

TEST(DBusMessageTest, MessagesReadBackUnchanged)
{
    struct Case {
        const char* what;
        std::vector<DBusValue> body;
    };
    const Case cases[] = {
        {"empty body", {}},
        {"every basic type",
         {DBusValue::byte(0xff), DBusValue::boolean(false), DBusValue::boolean(true), DBusValue::uint16(0xbeef),
          DBusValue::int32(-2147483647 - 1), DBusValue::uint32(0xffffffffu), DBusValue::string(""),
          DBusValue::string("h\xc3\xa9llo"), DBusValue::objectPath("/"), DBusValue::objectPath("/Client1/Group_2"),
          DBusValue::signature(""), DBusValue::signature("a(yv)")}},
        {"alignment after odd lengths",
         {DBusValue::string("abc"), DBusValue::uint16(1), DBusValue::byte(2), DBusValue::uint32(3),
          DBusValue::signature("y"), DBusValue::int32(4), DBusValue::bytes("xy"), DBusValue::uint16(5)}},
        {"variants", {DBusValue::variant(DBusValue::uint32(1)), DBusValue::variant(DBusValue::bytes("ab")),
                      DBusValue::variant(DBusValue::variant(DBusValue::string("in"))), DBusValue::byte(1)}},
        {"nested arrays",
         {DBusValue::array("ay", {DBusValue::bytes(""), DBusValue::bytes("a"), DBusValue::bytes("bcdef")}),
          DBusValue::array("aay", {DBusValue::array("ay", {DBusValue::bytes("z")}), DBusValue::array("ay", {})}),
          DBusValue::array("s", {})}},
        {"structs in arrays",
         {DBusValue::byte(3),
          DBusValue::array("(yv)", {field(1, DBusValue::objectPath("/x")), field(5, DBusValue::uint32(9))}),
          DBusValue::structure({DBusValue::byte(1), DBusValue::structure({DBusValue::uint16(2)})})}},
        {"the announcement's arguments", sampleCall().body},
    };
    // Each body goes under all four message types, so each type's required header fields are
    // exercised. Only returns and errors get a reply serial, and only errors get an error name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const DBusMessageType type : {DBusMessageType::MethodCall, DBusMessageType::Signal,
                                           DBusMessageType::MethodReturn, DBusMessageType::Error}) {
            DBusMessage message = DBusMessage::methodCall("org.example.Dest", "/p/q", "org.example.If", "Member",
                                                          c.body);
            message.type = type;
            message.serial = 0x01020304;
            // A non-zero flag byte, so the flags are checked to survive the round trip.
            message.flags = DBusMessage::kNoReplyExpected;
            message.sender = ":1.5";
            if (type == DBusMessageType::MethodReturn || type == DBusMessageType::Error)
                message.replySerial = 77;
            if (type == DBusMessageType::Error)
                message.errorName = "org.example.Error";
            const std::string bytes = message.encode();
            std::string error;
            // frameLength must give exactly the encoded size from the header before decode reads
            // it.
            ASSERT_EQ(DBusMessage::frameLength(bytes, error), bytes.size()) << error;
            DBusMessage back;
            ASSERT_TRUE(DBusMessage::decode(bytes, back, error)) << error << " " << hex(bytes);
            EXPECT_EQ(back.type, type);
            EXPECT_EQ(back.flags, message.flags);
            EXPECT_EQ(back.serial, message.serial);
            EXPECT_EQ(back.replySerial, message.replySerial);
            EXPECT_EQ(back.path, message.path);
            EXPECT_EQ(back.interface, message.interface);
            EXPECT_EQ(back.member, message.member);
            EXPECT_EQ(back.errorName, message.errorName);
            EXPECT_EQ(back.destination, message.destination);
            EXPECT_EQ(back.sender, message.sender);
            EXPECT_EQ(back.body, message.body);
            EXPECT_EQ(back.signature(), message.signature());
        }
    }
}

TEST(DBusSignatureTest, AcceptsOnlyCompleteTypesWithinTheLimits)
{
    // 32 nested arrays or 32 nested structs are the deepest accepted; the invalid list adds one
    // level of each.
    const std::string deepArrays(32, 'a');
    const std::string deepStructs = std::string(32, '(') + "y" + std::string(32, ')');
    for (const std::string& valid : {std::string(""), std::string("y"), std::string("ay"), std::string("aay"),
                                     std::string("a(yv)"), std::string("(ybqiusogv)"), std::string("iiussssqaay"),
                                     deepArrays + "y", deepStructs}) {
        SCOPED_TRACE(valid);
        EXPECT_TRUE(DBusSignature::valid(valid));
    }
    // Refused here: an incomplete array or struct, the empty struct, type codes outside the
    // supported set (x, h and dict entries), 256 bytes, and an embedded nul.
    for (const std::string& invalid :
         {std::string("a"), std::string("("), std::string(")"), std::string("()"), std::string("(y"),
          std::string("y)"), std::string("x"), std::string("a{sv}"), std::string("h"), deepArrays + "ay",
          "(" + deepStructs + ")", std::string(256, 'y'), std::string("y\0", 2)}) {
        SCOPED_TRACE(invalid);
        EXPECT_FALSE(DBusSignature::valid(invalid));
    }
    // singleType holds only for exactly one complete type, not for several or none.
    EXPECT_TRUE(DBusSignature::singleType("a(yv)"));
    EXPECT_FALSE(DBusSignature::singleType("yy"));
    EXPECT_FALSE(DBusSignature::singleType(""));
}

TEST(DBusMessageTest, MalformedBodiesAreRefused)
{
    // 70 variants, each with signature "v" (01 76 00), are nested one in the next, with a byte 5
    // under "y" innermost.
    std::string nestedVariants;
    for (int i = 0; i < 70; ++i)
        nestedVariants += unhex("017600");
    nestedVariants += unhex("01790005");
    struct Case {
        const char* what;
        const char* signature;
        std::string body;
    };
    // Each body is short, long or wrong in one way. In the array over the limit, 01000004 read
    // little-endian is 0x04000001, one above 2^26. In the array element case, length 6 ends inside
    // the second uint32.
    const Case cases[] = {
        {"string past the end", "s", unhex("05000000 616200")},
        {"string without its nul", "s", unhex("02000000 616263")},
        {"string with a nul inside", "s", unhex("03000000 61006200")},
        {"boolean 2", "b", unhex("02000000")},
        {"non-zero padding", "yu", unhex("01010000 05000000")},
        {"array past the end", "ay", unhex("ffffff7f 00")},
        {"array over the wire format's limit", "ay", unhex("01000004 00")},
        {"array element across the array's end", "au", unhex("06000000 01000000 02000000")},
        {"array padding missing", "a(y)", unhex("01000000")},
        {"invalid object path", "o", unhex("02000000 2f2f00")},
        {"object path not starting with /", "o", unhex("01000000 6100")},
        {"variant of two types", "v", unhex("02797900 0102")},
        {"variant of an unknown type", "v", unhex("01780000 00000000 00000000")},
        {"variant signature past the end", "v", unhex("09797900")},
        {"invalid signature value", "g", unhex("03616161 00")},
        {"variants nested too deep", "v", nestedVariants},
        {"body shorter than its signature", "u", unhex("010000")},
        {"bytes left after the body", "u", unhex("01000000 00")},
        {"body without a signature", "", unhex("01000000")},
        {"invalid body signature", "(y", unhex("01")},
        {"unsupported body type", "x", unhex("01000000 00000000")},
        {"empty struct", "()", unhex("00000000 00000000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // frameLength goes by the header's lengths, so each frame is well framed and decode must
        // refuse it for its body.
        const std::string frame = rawSignal(c.signature, c.body);
        std::string error;
        ASSERT_EQ(DBusMessage::frameLength(frame, error), frame.size());
        DBusMessage message;
        EXPECT_FALSE(DBusMessage::decode(frame, message, error));
        EXPECT_FALSE(error.empty());
    }
    // The same frame with a well-formed body is accepted: the cases fail for their fault.
    DBusMessage message;
    std::string error;
    EXPECT_TRUE(DBusMessage::decode(rawSignal("yu", unhex("01000000 05000000")), message, error)) << error;
}

TEST(DBusMessageTest, MalformedHeadersAreRefused)
{
    DBusMessage call = sampleCall();
    call.serial = 9;
    const std::string valid = call.encode();
    // patched copies the valid frame and overwrites bytes at an offset: 0 is the byte order, 1 the
    // type, 3 the version, 4 the body length, 8 the serial and 12 the field array length.
    auto patched = [&](size_t at, const std::string& bytes) {
        std::string frame = valid;
        frame.replace(at, bytes.size(), bytes);
        return frame;
    };
    struct Case {
        const char* what;
        std::string frame;
    };
    // Eight bytes past what the header accounts for.
    std::string wrongLength = valid;
    wrongLength += std::string(8, '\0');
    std::string badFieldPadding = rawSignal("", "");
    badFieldPadding[badFieldPadding.size() - 1] = 1;  // the header's last padding byte
    const Case cases[] = {
        {"big-endian", patched(0, "B")},
        {"unknown byte order", patched(0, "x")},
        {"protocol version 2", patched(3, std::string(1, '\2'))},
        {"message type 0", patched(1, std::string(1, '\0'))},
        {"message type 5", patched(1, std::string(1, '\5'))},
        {"serial 0", patched(8, std::string(4, '\0'))},
        {"field array longer than the message", patched(12, unhex("ff000000"))},
        {"field array over the wire format's limit", patched(12, unhex("ffffffff"))},
        {"body length over the limit", patched(4, unhex("ffffff7f"))},
        {"frame longer than its header says", wrongLength},
        {"path field holding a string", patched(18, "s")},
        {"reply serial holding a string", [] {
             DBusMessage reply;
             reply.type = DBusMessageType::MethodReturn;
             reply.serial = 3;
             reply.replySerial = 2;
             std::string bytes = reply.encode();
             bytes[18] = 's';  // the reply serial field's type
             return bytes;
         }()},
        {"method call without a member", [] {
             DBusMessage noMember = DBusMessage::methodCall("d.e", "/p", "i.f", "M");
             // The empty member is the only fault; the rest is a valid call.
             noMember.member.clear();
             noMember.serial = 1;
             return noMember.encode();
         }()},
        {"signal without an interface", [] {
             DBusMessage signal = DBusMessage::methodCall("", "/p", "", "M");
             signal.type = DBusMessageType::Signal;
             signal.serial = 1;
             return signal.encode();
         }()},
        {"error without a name", [] {
             DBusMessage error;
             error.type = DBusMessageType::Error;
             error.serial = 1;
             error.replySerial = 1;
             return error.encode();
         }()},
        {"file descriptors announced", [] {
             // A hand-built header of type 2 (method return), with field 5 as the reply serial and
             // field 9 as a file descriptor count, which decode must refuse.
             std::string out;
             DBusWriter writer(out);
             for (const uint8_t b : {uint8_t('l'), uint8_t(2), uint8_t(0), uint8_t(1)})
                 writer.putByte(b);
             writer.putUint32(0);
             // Body length 0 and serial 5, as in rawSignal's header.
             writer.putUint32(5);
             writer.write(DBusValue::array("(yv)", {field(5, DBusValue::uint32(1)), field(9, DBusValue::uint32(1))}));
             writer.align(8);
             return out;
         }()},
        {"non-zero padding after the fields", badFieldPadding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DBusMessage message;
        std::string error;
        // Each case must fail with an error text, not only a false result.
        EXPECT_FALSE(DBusMessage::decode(c.frame, message, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(DBusMessageTest, EveryTruncationIsRefused)
{
    DBusMessage call = sampleCall();
    call.serial = 2;
    // The extra variant holding an array of structs puts nested containers near the end, so
    // truncations cut through them too.
    call.body.push_back(DBusValue::variant(DBusValue::array("(yv)", {field(1, DBusValue::string("s"))})));
    const std::string valid = call.encode();
    std::string error;
    DBusMessage message;
    ASSERT_TRUE(DBusMessage::decode(valid, message, error)) << error;
    // Every proper prefix, down to the empty one, must be refused; below the fixed header size,
    // frameLength also gives 0.
    for (size_t length = 0; length < valid.size(); ++length) {
        SCOPED_TRACE(length);
        const std::string prefix = valid.substr(0, length);
        EXPECT_FALSE(DBusMessage::decode(prefix, message, error));
        if (length < DBusMessage::kFixedHeader) {
            EXPECT_EQ(DBusMessage::frameLength(prefix, error), 0u);
        }
    }
}

TEST(DBusMessageTest, CorruptedBytesNeverReadPastTheMessage)
{
    // Whatever one corrupted byte does, the result is a message or an error; the
    // sanitizer build checks no read leaves the buffer.
    DBusMessage call = sampleCall();
    call.serial = 2;
    const std::string valid = call.encode();
    size_t refused = 0;
    // Seven replacement values are tried at every offset. Some leave a valid message, as a changed
    // letter inside a string does, so the test only asks for more refusals than the frame has
    // bytes.
    for (size_t at = 0; at < valid.size(); ++at) {
        for (const char value : {'\0', '\1', '\x7f', '\x80', '\xff', 'a', '('}) {
            std::string frame = valid;
            frame[at] = value;
            DBusMessage message;
            std::string error;
            if (!DBusMessage::decode(frame, message, error))
                ++refused;
        }
    }
    EXPECT_GT(refused, valid.size()) << "most corruptions are caught";
}

TEST(DBusReaderTest, ReadsStopAtTheGivenEnd)
{
    // The end given to the reader counts, not the buffer's size.
    const std::string data = unhex("05000000 6162636465 00");
    // The string's length word says 5, which needs 4+5+1 = 10 bytes, but the reader's end is 6. So
    // the read must fail even though the buffer holds all 10.
    DBusReader reader(data, 0, 6);
    DBusValue value = DBusValue::byte(0);
    EXPECT_FALSE(reader.read("s", value));
    DBusReader whole(data, 0, data.size());
    ASSERT_TRUE(whole.read("s", value)) << whole.error();
    EXPECT_EQ(value.asText(), "abcde");
}

}  // namespace
