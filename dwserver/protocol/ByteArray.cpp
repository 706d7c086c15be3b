#include "dwserver/protocol/ByteArray.h"

#include <cstring>

#include "common/Exception.h"
#include "common/Utilities.h"

ByteArray::ByteArray(int value) { Add(value); }

ByteArray::ByteArray(const char* data, int count)
{
    if (!data) throw ArgumentNullException("data");
    if (count < 0) throw ArgumentOutOfRangeException("count");
    bytes_.assign(data, data + count);
}

ByteArray::ByteArray(const char* data, int offset, int end)
{
    if (!data) throw ArgumentNullException("data");
    if (offset < 0) throw ArgumentOutOfRangeException("offset");
    if (end < 0) throw ArgumentOutOfRangeException("count");
    if (end > offset) bytes_.assign(data + offset, data + end);
}

ByteArray::ByteArray(const ByteArray& other, int offset)
{
    if (offset < 0 || offset >= other.Length()) throw ArgumentOutOfRangeException("offset");
    bytes_.assign(other.bytes_.begin() + offset, other.bytes_.end());
}

ByteArray::ByteArray(const ByteArray& other, int offset, int count)
{
    if (offset < 0 || offset >= other.Length()) throw ArgumentOutOfRangeException("offset");
    if (count < 0 || count > other.Length() - offset) throw ArgumentOutOfRangeException("count");
    bytes_.assign(other.bytes_.begin() + offset, other.bytes_.begin() + offset + count);
}

ByteArray::ByteArray(const std::string& text)
{
    if (text.find(' ') != std::string::npos) {
        AddRange(text);
        return;
    }
    // An empty text is one empty pair, which is not a byte.
    if (text.empty()) Utilities::ParseByte(text);
    // A single character left over at the end is ignored.
    for (size_t i = 0; i + 2 <= text.size(); i += 2) Add(Utilities::ParseByte(text.substr(i, 2)));
}

int ByteArray::Value(int index) const
{
    if (index < 0 || index >= Length()) throw ArgumentOutOfRangeException("index");
    return static_cast<unsigned char>(bytes_[index]);
}

void ByteArray::Value(int index, int value)
{
    if (index < 0 || index >= Length()) throw ArgumentOutOfRangeException();
    bytes_[index] = static_cast<char>(value & 0xFF);
}

const char* ByteArray::Data(int offset) const
{
    if (offset < 0 || offset >= Length()) throw ArgumentOutOfRangeException("offset");
    return bytes_.data() + offset;
}

char* ByteArray::Data(int offset)
{
    if (offset < 0 || offset >= Length()) throw ArgumentOutOfRangeException("offset");
    return bytes_.data() + offset;
}

void ByteArray::Add(int value) { bytes_.push_back(static_cast<char>(value & 0xFF)); }

void ByteArray::AddRange(const char* data, int count)
{
    if (!data) throw ArgumentNullException("data");
    if (count < 0) throw ArgumentOutOfRangeException("count");
    bytes_.insert(bytes_.end(), data, data + count);
}

void ByteArray::AddRange(const std::string& text)
{
    std::vector<std::string> tokens;
    Utilities::Split(text, tokens);
    for (const auto& token : tokens) Add(Utilities::ParseByte(token));
}

void ByteArray::Append(const ByteArray& other)
{
    // Copy first: other may be this array.
    const std::vector<char> tail = other.bytes_;
    bytes_.insert(bytes_.end(), tail.begin(), tail.end());
}

void ByteArray::Replace(const ByteArray& other) { bytes_ = other.bytes_; }

void ByteArray::Clear() { bytes_.clear(); }

void ByteArray::Resize(int length)
{
    if (length < 0) throw ArgumentOutOfRangeException("length");
    bytes_.resize(length, 0);
}

bool ByteArray::Match(const ByteArray& data, int start, int count) const
{
    if (count == -1) count = Length();
    if (start < 0 || count < 0) return false;
    if (Length() < count) return false;
    if (start > data.Length() || data.Length() - start < count) return false;
    return count == 0 || std::memcmp(bytes_.data(), data.bytes_.data() + start, count) == 0;
}

int ByteArray::ToInt() const
{
    if (Empty()) throw InvalidOperationException("Byte array must not be empty to be converted to an integer.");
    if (Length() > 4) throw InvalidOperationException("Byte array must be of size 4 or less to be converted to an integer.");
    unsigned int value = 0;
    for (char byte : bytes_) value = (value << 8) | static_cast<unsigned char>(byte);
    return static_cast<int>(value);
}

std::string ByteArray::ToString(int compact) const
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes_.size() * 3);
    for (size_t i = 0; i < bytes_.size(); ++i) {
        if (i && !compact) text += ' ';
        const auto byte = static_cast<unsigned char>(bytes_[i]);
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}
