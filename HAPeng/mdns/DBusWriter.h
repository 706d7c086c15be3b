#pragma once
// Marshals values little-endian into a buffer, padding each to its boundary.
// Offsets count from the buffer's start, which must be a message's (or a body's:
// bodies start on an 8-byte boundary).
#include <cstdint>
#include <string>

#include "HAPeng/mdns/DBusValue.h"

namespace hapmdns {

class DBusWriter {
public:
    explicit DBusWriter(std::string& out) : out_(out) {}

    void write(const DBusValue& value);
    void align(size_t boundary);
    void putByte(uint8_t value) { out_.push_back(static_cast<char>(value)); }
    void putUint32(uint32_t value);

private:
    void putUint16(uint16_t value);
    void putText(const std::string& text);

    std::string& out_;
};

}  // namespace hapmdns
