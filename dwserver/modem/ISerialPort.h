#pragma once
// The byte pipe to the modem. The bridge owns exactly one; nothing above it sees a port.
#include <string>

#include "dwserver/protocol/ByteArray.h"

namespace Zevra {

class ISerialPortNotify;

class ISerialPort {
public:
    virtual ~ISerialPort() = default;
    virtual void Close() = 0;
    virtual void Open(const std::string& port) = 0;
    // Replaces out with every byte received since the last ReadAll or Reset.
    virtual void ReadAll(ByteArray& out) = 0;
    virtual void Reset() = 0;
    // Null detaches.
    virtual void SetNotify(ISerialPortNotify* notify) = 0;
    virtual void Wait(int milliseconds) = 0;
    virtual void Write(const ByteArray& bytes) = 0;
    // True once the device has gone away (unplugged, its far end closed); only a new
    // port object opened afresh can reach it again.
    virtual bool Lost() const { return false; }
};

}
