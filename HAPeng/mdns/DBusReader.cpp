/*
 * Unmarshals values by walking a type signature and the byte buffer together. readValue() takes
 * one complete type at index `at` of the signature and advances both that index and the byte
 * position. It hands strings, signatures and arrays to helpers, which recurse back into it for
 * element and variant contents. Depth travels by value, so it counts nesting on the current path
 * only, and siblings start again from their parent's count. Any failure goes through fail(), which
 * records the reason and byte position, and every caller then returns false at once.
 */
#include "HAPeng/mdns/DBusReader.h"

#include <cstring>

#include "HAPeng/mdns/DBusSignature.h"

namespace hapmdns {

namespace {
// Arrays, structs and variants together, however a variant restarts its signature.
constexpr int kMaxTotalDepth = 64;

// Accepts "/" alone or '/'-separated segments of ASCII letters, digits and '_': "/a/b_1" passes,
// while "/a/", "/a//b" and "a" fail.
bool validObjectPath(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return false;
    if (path.size() == 1)
        return true;
    if (path.back() == '/')
        return false;
    for (size_t i = 1; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '/') {
            if (path[i - 1] == '/')
                return false;
        } else if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}
}  // namespace

// Only the first failure is kept. It names the innermost cause, because outer levels just return
// false without calling fail() again.
bool DBusReader::fail(const std::string& why)
{
    if (error_.empty())
        error_ = why + " at byte " + std::to_string(pos_);
    return false;
}

// Offsets count from the start of data_, so with pos_ 13 and boundary 4, bytes 13 to 15 must exist
// and be zero. A position that is already aligned consumes nothing.
bool DBusReader::skipPadding(size_t boundary)
{
    while (pos_ % boundary != 0) {
        if (pos_ >= end_)
            return fail("padding past the end");
        if (data_[pos_] != '\0')
            return fail("non-zero padding");
        ++pos_;
    }
    return true;
}

bool DBusReader::readByte(uint8_t& out)
{
    if (pos_ >= end_)
        return fail("truncated");
    out = static_cast<uint8_t>(data_[pos_++]);
    return true;
}

bool DBusReader::readUint16(uint16_t& out)
{
    if (!skipPadding(2))
        return false;
    if (end_ - pos_ < 2)
        return fail("truncated");
    // Little-endian: the first byte is the low one.
    out = uint16_t(uint8_t(data_[pos_]) | uint8_t(data_[pos_ + 1]) << 8);
    pos_ += 2;
    return true;
}

bool DBusReader::readUint32(uint32_t& out)
{
    if (!skipPadding(4))
        return false;
    if (end_ - pos_ < 4)
        return fail("truncated");
    out = 0;
    for (int i = 3; i >= 0; --i)
        out = out << 8 | uint8_t(data_[pos_ + i]);
    pos_ += 4;
    return true;
}

bool DBusReader::readText(DBusValue& out, char code)
{
    uint32_t length = 0;
    if (!readUint32(length))
        return false;
    // The text needs length + 1 bytes, counting its nul, so with length 3 and only three bytes
    // left this fails.
    if (length >= end_ - pos_)  // the text and its terminating nul
        return fail("string past the end");
    const char* text = data_.data() + pos_;
    // memchr rejects a nul inside the text, where the length and the C string would disagree.
    if (text[length] != '\0' || std::memchr(text, '\0', length))
        return fail("string not nul-terminated or with a nul inside");
    std::string value(text, length);
    pos_ += size_t(length) + 1;
    // Object paths get their syntax checked; plain strings are taken as they are.
    if (code == 'o') {
        if (!validObjectPath(value))
            return fail("invalid object path");
        out = DBusValue::objectPath(std::move(value));
    } else {
        out = DBusValue::string(std::move(value));
    }
    return true;
}

bool DBusReader::readSignature(std::string& out)
{
    // The length is one byte, so a signature is at most 255 characters, the same limit
    // DBusSignature::valid() applies.
    uint8_t length = 0;
    if (!readByte(length))
        return false;
    if (size_t(length) >= end_ - pos_)
        return fail("signature past the end");
    const char* text = data_.data() + pos_;
    if (text[length] != '\0')
        return fail("signature not nul-terminated");
    out.assign(text, length);
    pos_ += size_t(length) + 1;
    if (!DBusSignature::valid(out))
        return fail("invalid signature");
    return true;
}

// The length word counts bytes, not elements. Padding to the element alignment follows it even for
// an empty array and is not part of that count.
bool DBusReader::readArray(const std::string& elementSig, DBusValue& out, Depth depth)
{
    uint32_t length = 0;
    if (!readUint32(length))
        return false;
    if (length > kMaxArrayLength)
        return fail("array longer than allowed");
    if (!skipPadding(DBusSignature::alignment(elementSig[0])))
        return false;
    // Written as length > end_ - pos_ so that no sum can overflow.
    if (length > end_ - pos_)
        return fail("array past the end");
    const size_t arrayEnd = pos_ + length;
    std::vector<DBusValue> items;
    // Elements never take zero bytes, so this ends.
    while (pos_ < arrayEnd) {
        // Each element restarts at the beginning of the element signature.
        size_t at = 0;
        DBusValue item = DBusValue::byte(0);
        if (!readValue(elementSig, at, item, depth))
            return false;
        items.push_back(std::move(item));
    }
    // readValue() is bounded by end_, not arrayEnd, so an element running past the array's
    // declared end is caught here: with arrayEnd 20, a last element ending at 22 fails.
    if (pos_ != arrayEnd)
        return fail("array element across the array's end");
    out = DBusValue::array(elementSig, std::move(items));
    return true;
}

bool DBusReader::readValue(const std::string& sig, size_t& at, DBusValue& out, Depth depth)
{
    if (at >= sig.size())
        return fail("signature ends early");
    // `at` moves past this code here and past any nested type below, so the caller continues with
    // the next type in the signature.
    const char code = sig[at++];
    switch (code) {
    case 'y': {
        uint8_t value = 0;
        if (!readByte(value))
            return false;
        out = DBusValue::byte(value);
        return true;
    }
    case 'b':
    case 'i':
    case 'u': {
        uint32_t value = 0;
        if (!readUint32(value))
            return false;
        // A boolean travels as a 32-bit word that must be 0 or 1.
        if (code == 'b' && value > 1)
            return fail("boolean neither 0 nor 1");
        // Every number is stored in 32 bits; an int32 keeps its bit pattern.
        out = code == 'b' ? DBusValue::boolean(value != 0)
              : code == 'i' ? DBusValue::int32(static_cast<int32_t>(value))
                            : DBusValue::uint32(value);
        return true;
    }
    case 'q': {
        uint16_t value = 0;
        if (!readUint16(value))
            return false;
        out = DBusValue::uint16(value);
        return true;
    }
    case 's':
    case 'o':
        return readText(out, code);
    case 'g': {
        std::string value;
        if (!readSignature(value))
            return false;
        out = DBusValue::signature(std::move(value));
        return true;
    }
    case 'v': {
        // A variant restarts its signature but not its depth, so all three counts carry into the
        // inner value, and the total bounds chains of nested variants.
        if (++depth.total > kMaxTotalDepth)
            return fail("nested too deeply");
        std::string inner;
        if (!readSignature(inner))
            return false;
        if (!DBusSignature::singleType(inner))
            return fail("variant signature is not one complete type");
        // The inner signature is a separate string, so its index starts at zero; the outer `at`
        // has already moved past 'v'.
        size_t innerAt = 0;
        DBusValue value = DBusValue::byte(0);
        if (!readValue(inner, innerAt, value, depth))
            return false;
        out = DBusValue::variant(std::move(value));
        return true;
    }
    case 'a': {
        if (++depth.arrays > DBusSignature::kMaxArrayDepth || ++depth.total > kMaxTotalDepth)
            return fail("nested too deeply");
        // The element type is cut out of the signature and `at` is moved past it, so the caller
        // continues after the whole array type: for "a(us)", `at` 1 gives end 5 and element
        // "(us)".
        const size_t end = DBusSignature::endOfType(sig, at);
        if (end == std::string::npos)
            return fail("invalid array signature");
        const std::string element = sig.substr(at, end - at);
        at = end;
        return readArray(element, out, depth);
    }
    case '(': {
        if (++depth.structs > DBusSignature::kMaxStructDepth || ++depth.total > kMaxTotalDepth)
            return fail("nested too deeply");
        // Structs start on an 8-byte boundary; each field then aligns only to its own type.
        if (!skipPadding(8))
            return false;
        std::vector<DBusValue> fields;
        while (at < sig.size() && sig[at] != ')') {
            DBusValue field = DBusValue::byte(0);
            if (!readValue(sig, at, field, depth))
                return false;
            fields.push_back(std::move(field));
        }
        // Running out of signature before ')' is rejected, as is an empty "()"; ++at then consumes
        // the ')'.
        if (at >= sig.size() || fields.empty())
            return fail("invalid struct signature");
        ++at;
        out = DBusValue::structure(std::move(fields));
        return true;
    }
    default:
        return fail(std::string("unsupported type '") + code + "'");
    }
}

bool DBusReader::read(const std::string& type, DBusValue& out)
{
    // Validating first means readValue() never meets a truncated or malformed type, and any
    // characters after the one type are refused.
    if (!DBusSignature::singleType(type))
        return fail("invalid signature");
    size_t at = 0;
    return readValue(type, at, out, Depth{});
}

// Appends to `out` without clearing it, so on failure the values already read remain. Each
// top-level value starts from zero depth.
bool DBusReader::readAll(const std::string& signature, std::vector<DBusValue>& out)
{
    if (!DBusSignature::valid(signature))
        return fail("invalid signature");
    size_t at = 0;
    while (at < signature.size()) {
        DBusValue value = DBusValue::byte(0);
        if (!readValue(signature, at, value, Depth{}))
            return false;
        out.push_back(std::move(value));
    }
    return true;
}

}  // namespace hapmdns
