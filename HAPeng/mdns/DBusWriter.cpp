#include "HAPeng/mdns/DBusWriter.h"

#include "HAPeng/mdns/DBusSignature.h"

namespace hapmdns {

void DBusWriter::align(size_t boundary)
{
    while (out_.size() % boundary != 0)
        out_.push_back('\0');
}

void DBusWriter::putUint16(uint16_t value)
{
    align(2);
    putByte(uint8_t(value));
    putByte(uint8_t(value >> 8));
}

void DBusWriter::putUint32(uint32_t value)
{
    align(4);
    for (int shift = 0; shift < 32; shift += 8)
        putByte(uint8_t(value >> shift));
}

void DBusWriter::putText(const std::string& text)
{
    putUint32(uint32_t(text.size()));
    out_ += text;
    out_.push_back('\0');
}

void DBusWriter::write(const DBusValue& value)
{
    switch (value.code()) {
    case 'y':
        putByte(uint8_t(value.asUint32()));
        break;
    case 'b':
    case 'i':
    case 'u':
        putUint32(value.asUint32());
        break;
    case 'q':
        putUint16(uint16_t(value.asUint32()));
        break;
    case 's':
    case 'o':
        putText(value.asText());
        break;
    case 'g':
        putByte(uint8_t(value.asText().size()));
        out_ += value.asText();
        out_.push_back('\0');
        break;
    case 'v': {
        const DBusValue& inner = value.items().front();
        const std::string signature = inner.typeSignature();
        putByte(uint8_t(signature.size()));
        out_ += signature;
        out_.push_back('\0');
        write(inner);
        break;
    }
    case 'a': {
        putUint32(0);
        const size_t lengthAt = out_.size() - 4;
        // The padding to the first element does not count in the length, even when empty.
        align(DBusSignature::alignment(value.elementSignature().front()));
        const size_t start = out_.size();
        for (const DBusValue& item : value.items())
            write(item);
        const uint32_t length = uint32_t(out_.size() - start);
        for (int i = 0; i < 4; ++i)
            out_[lengthAt + i] = static_cast<char>(length >> (8 * i));
        break;
    }
    case '(':
        align(8);
        for (const DBusValue& field : value.items())
            write(field);
        break;
    default:
        break;
    }
}

}  // namespace hapmdns
