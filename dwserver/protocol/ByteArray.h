#pragma once
// The byte buffer that carries every message between the serial port and the
// templates, with its hexadecimal text form.
#include <string>
#include <vector>

class ByteArray {
public:
    ByteArray() = default;
    // One byte: the low 8 bits of value.
    explicit ByteArray(int value);
    ByteArray(const char* data, int count);
    // The bytes at offset up to, not including, end.
    ByteArray(const char* data, int offset, int end);
    ByteArray(const ByteArray& other, int offset);
    ByteArray(const ByteArray& other, int offset, int count);
    // "02 62 1A" or "02621A".
    explicit ByteArray(const std::string& text);

    ByteArray(const ByteArray&) = default;
    ByteArray& operator=(const ByteArray&) = default;

    int operator[](int index) const { return Value(index); }
    int Value(int index) const;
    void Value(int index, int value);
    // Contiguous bytes from offset on, for writing to the port.
    const char* Data(int offset) const;
    char* Data(int offset);

    void Add(int value);
    void AddRange(const char* data, int count);
    // White-space separated hexadecimal bytes.
    void AddRange(const std::string& text);
    void Append(const ByteArray& other);
    void Replace(const ByteArray& other);
    void Clear();
    void Resize(int length);

    int Length() const { return static_cast<int>(bytes_.size()); }
    bool Empty() const { return bytes_.empty(); }
    bool Equals(const ByteArray& other) const { return bytes_ == other.bytes_; }
    bool operator==(const ByteArray& other) const { return Equals(other); }
    bool operator!=(const ByteArray& other) const { return !Equals(other); }

    // Whether the first count bytes of this array (all for -1) stand in data from start on.
    bool Match(const ByteArray& data, int start, int count = -1) const;
    // Big-endian unsigned value of at most 4 bytes.
    int ToInt() const;
    // Two upper-case digits per byte, blank-separated unless compact.
    std::string ToString(int compact = 0) const;

private:
    std::vector<char> bytes_;
};
