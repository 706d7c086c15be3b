#pragma once
// Picks a serial driver by the name before the ':' of a connection string.
#include <memory>
#include <string>

#include "dwserver/modem/ISerialPort.h"

namespace Zevra {

class SerialPortCreator {
public:
    // "serial" or "test", exactly; ArgumentNullException for an empty name and
    // ArgumentException for any other.
    static std::shared_ptr<ISerialPort> Create(const std::string& driver);
};

}
