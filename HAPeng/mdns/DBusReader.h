#pragma once
// Unmarshals little-endian values from a received message. Every length, padding
// byte, nesting level and signature is checked against the buffer: a malformed
// message makes read() false with error() set, never an over-read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "HAPeng/mdns/DBusValue.h"

namespace hapmdns {

class DBusReader {
public:
    // Longest array the wire format allows.
    static constexpr uint32_t kMaxArrayLength = 64u * 1024 * 1024;

    // Reads data[pos, end); offsets (and so padding) count from data's start.
    DBusReader(const std::string& data, size_t pos, size_t end) : data_(data), pos_(pos), end_(end) {}

    // One value of the single complete type `type`.
    bool read(const std::string& type, DBusValue& out);
    // A value for each complete type of `signature`.
    bool readAll(const std::string& signature, std::vector<DBusValue>& out);
    // Padding up to `boundary`: present and zero.
    bool skipPadding(size_t boundary);
    bool readByte(uint8_t& out);
    bool readUint32(uint32_t& out);

    size_t position() const { return pos_; }
    const std::string& error() const { return error_; }

private:
    struct Depth {
        int arrays = 0;
        int structs = 0;
        int total = 0;
    };
    bool readValue(const std::string& sig, size_t& at, DBusValue& out, Depth depth);
    bool readUint16(uint16_t& out);
    bool readText(DBusValue& out, char code);
    bool readSignature(std::string& out);
    bool readArray(const std::string& elementSig, DBusValue& out, Depth depth);
    bool fail(const std::string& why);

    const std::string& data_;
    size_t pos_;
    size_t end_;
    std::string error_;
};

}  // namespace hapmdns
