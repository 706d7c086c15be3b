/*
 * Builds and parses whole D-Bus messages in the little-endian wire format. encode() turns the
 * non-empty header fields into an "a(yv)" array of code/variant pairs, marshals the body into its
 * own buffer and joins the two after padding the header to 8 bytes. On receipt, frameLength()
 * sizes a message from its first 16 bytes so a caller can collect exactly one frame. decode() then
 * checks that frame, reads the header array and the body, and fills a DBusMessage only if every
 * check passes.
 */
#include "HAPeng/mdns/DBusMessage.h"

#include "HAPeng/mdns/DBusReader.h"
#include "HAPeng/mdns/DBusSignature.h"
#include "HAPeng/mdns/DBusWriter.h"

namespace hapmdns {

namespace {
// Header field codes as they appear in the first byte of each (yv) struct; decode() ignores any
// code not listed here.
enum Field : uint8_t {
    kPath = 1,
    kInterface = 2,
    kMember = 3,
    kErrorName = 4,
    kReplySerial = 5,
    kDestination = 6,
    kSender = 7,
    kSignature = 8,
    kUnixFds = 9,
};

// One header entry: a struct of the code byte and the value wrapped in a variant, which is the
// element type of the "a(yv)" header array.
DBusValue field(Field code, DBusValue value)
{
    return DBusValue::structure({DBusValue::byte(code), DBusValue::variant(std::move(value))});
}

// Reads four bytes starting at `at` with the first byte as the lowest, so bytes 01 00 00 00 give
// 1. The caller must make sure at + 4 fits in data.
uint32_t littleEndian32(const std::string& data, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | uint8_t(data[at + i]);
    return value;
}

// The type each known header field must carry.
char fieldType(uint8_t code)
{
    // Zero marks a code this parser does not know.
    switch (code) {
    case kPath:
        return 'o';
    case kInterface: case kMember: case kErrorName: case kDestination: case kSender:
        return 's';
    case kReplySerial: case kUnixFds:
        return 'u';
    case kSignature:
        return 'g';
    default:
        return 0;
    }
}
}  // namespace

// Fills only the addressing fields and the body. The type stays MethodCall and the serial stays 0,
// so the caller must set a non-zero serial before encode().
DBusMessage DBusMessage::methodCall(std::string destination, std::string path, std::string interface,
                                    std::string member, std::vector<DBusValue> body)
{
    DBusMessage message;
    message.destination = std::move(destination);
    message.path = std::move(path);
    message.interface = std::move(interface);
    message.member = std::move(member);
    message.body = std::move(body);
    return message;
}

// Concatenates each body value's own signature: a body of a string and a uint32 gives "su", and an
// empty body gives "".
std::string DBusMessage::signature() const
{
    std::string signature;
    for (const DBusValue& value : body)
        signature += value.typeSignature();
    return signature;
}

std::string DBusMessage::encode() const
{
    std::vector<DBusValue> fields;
    // Empty strings and a zero reply serial mean the field is absent, so such fields are left out
    // of the header rather than sent empty.
    if (!path.empty())
        fields.push_back(field(kPath, DBusValue::objectPath(path)));
    if (!interface.empty())
        fields.push_back(field(kInterface, DBusValue::string(interface)));
    if (!member.empty())
        fields.push_back(field(kMember, DBusValue::string(member)));
    if (!errorName.empty())
        fields.push_back(field(kErrorName, DBusValue::string(errorName)));
    if (replySerial != 0)
        fields.push_back(field(kReplySerial, DBusValue::uint32(replySerial)));
    if (!destination.empty())
        fields.push_back(field(kDestination, DBusValue::string(destination)));
    if (!sender.empty())
        fields.push_back(field(kSender, DBusValue::string(sender)));
    // The signature field is derived from the body, so it cannot disagree with the bytes written
    // below.
    const std::string bodySignature = signature();
    if (!bodySignature.empty())
        fields.push_back(field(kSignature, DBusValue::signature(bodySignature)));

    // The body goes into its own buffer so its length is known before the fixed header is written.
    // Its padding counts from zero, which matches its real offset only because the header is
    // padded to a multiple of 8 below.
    std::string bodyBytes;
    DBusWriter bodyWriter(bodyBytes);
    for (const DBusValue& value : body)
        bodyWriter.write(value);

    std::string out;
    DBusWriter writer(out);
    // Fixed header: byte order, type, flags, protocol version 1, body length and serial, followed
    // by the field array, whose length word therefore sits at offset 12.
    writer.putByte('l');
    writer.putByte(static_cast<uint8_t>(type));
    writer.putByte(flags);
    writer.putByte(1);
    writer.putUint32(uint32_t(bodyBytes.size()));
    writer.putUint32(serial);
    writer.write(DBusValue::array("(yv)", std::move(fields)));
    writer.align(8);
    return out + bodyBytes;
}

// Needs only the first 16 bytes, so it can run as soon as they arrive. The header array length at
// offset 12 is rounded up to 8 and the body length added: fields length 30 and body 10 give (16 +
// 30 + 7) / 8 * 8 = 48, and a total of 58.
size_t DBusMessage::frameLength(const std::string& data, std::string& error)
{
    if (data.size() < kFixedHeader) {
        error = "header truncated";
        return 0;
    }
    if (data[0] != 'l') {
        error = "not a little-endian message";
        return 0;
    }
    if (data[3] != 1) {
        error = "unknown protocol version";
        return 0;
    }
    // Widened to 64 bits so the sum cannot wrap before the limit check.
    const uint64_t bodyLength = littleEndian32(data, 4);
    const uint64_t fieldsLength = littleEndian32(data, 12);
    const uint64_t headerEnd = (kFixedHeader + fieldsLength + 7) / 8 * 8;
    const uint64_t total = headerEnd + bodyLength;
    if (fieldsLength > DBusReader::kMaxArrayLength || total > kMaxLength) {
        error = "message longer than allowed";
        return 0;
    }
    return size_t(total);
}

bool DBusMessage::decode(const std::string& frame, DBusMessage& out, std::string& error)
{
    // frameLength() has already checked byte order, version and limits, so those need no second
    // check here.
    const size_t length = frameLength(frame, error);
    if (length == 0)
        return false;
    if (frame.size() != length) {
        error = "message length does not match its header";
        return false;
    }
    DBusMessage message;
    const uint8_t type = uint8_t(frame[1]);
    if (type < 1 || type > 4) {
        error = "unknown message type";
        return false;
    }
    message.type = static_cast<DBusMessageType>(type);
    message.flags = uint8_t(frame[2]);
    const uint32_t bodyLength = littleEndian32(frame, 4);
    message.serial = littleEndian32(frame, 8);
    if (message.serial == 0) {
        error = "serial 0";
        return false;
    }

    // The header reader starts at the array's length word and stops where the body begins, so no
    // header value can be read from body bytes.
    DBusReader reader(frame, 12, length - bodyLength);
    // DBusValue has no public default constructor, so the variable needs some initial value;
    // read() replaces it.
    DBusValue fields = DBusValue::byte(0);
    if (!reader.read("a(yv)", fields) || !reader.skipPadding(8)) {
        error = "header: " + reader.error();
        return false;
    }
    // The padding after the fields must end exactly where the body announced by the fixed header
    // begins.
    if (reader.position() != length - bodyLength) {
        error = "header: length mismatch";
        return false;
    }
    std::string bodySignature;
    // Each entry is a (yv) struct: items()[0] is the code byte and items()[1] is the variant,
    // whose one inner value is the field's value.
    for (const DBusValue& entry : fields.items()) {
        const uint8_t code = uint8_t(entry.items()[0].asUint32());
        const DBusValue& value = entry.items()[1].items().front();
        const char expected = fieldType(code);
        if (expected == 0)
            continue;  // fields added by later versions are to be ignored
        if (value.code() != expected) {
            error = "header field " + std::to_string(code) + " of the wrong type";
            return false;
        }
        switch (code) {
        case kPath: message.path = value.asText(); break;
        case kInterface: message.interface = value.asText(); break;
        case kMember: message.member = value.asText(); break;
        case kErrorName: message.errorName = value.asText(); break;
        case kReplySerial: message.replySerial = value.asUint32(); break;
        case kDestination: message.destination = value.asText(); break;
        case kSender: message.sender = value.asText(); break;
        case kSignature: bodySignature = value.asText(); break;
        case kUnixFds:
            if (value.asUint32() != 0) {
                error = "file descriptors were not negotiated";
                return false;
            }
            break;
        default: break;
        }
    }
    // Required fields by type: a call needs path and member, a signal also needs an interface, an
    // error needs a name and a reply serial, and a method return needs a reply serial.
    const bool complete =
        message.type == DBusMessageType::MethodCall   ? !message.path.empty() && !message.member.empty()
        : message.type == DBusMessageType::Signal     ? !message.path.empty() && !message.interface.empty() &&
                                                            !message.member.empty()
        : message.type == DBusMessageType::Error      ? !message.errorName.empty() && message.replySerial != 0
                                                      : message.replySerial != 0;
    if (!complete) {
        error = "header fields missing";
        return false;
    }

    // Without a signature field, bodySignature is empty and readAll() reads nothing, so the check
    // below then requires the body to be empty.
    DBusReader bodyReader(frame, length - bodyLength, length);
    if (!bodyReader.readAll(bodySignature, message.body)) {
        error = "body: " + bodyReader.error();
        return false;
    }
    if (bodyReader.position() != length) {
        error = "body: bytes left over";
        return false;
    }
    // `out` is assigned only on full success, so a failed decode leaves it as it was.
    out = std::move(message);
    return true;
}

}  // namespace hapmdns
