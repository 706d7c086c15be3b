#pragma once

namespace Zevra {

// Told by a serial driver that bytes have arrived; called on the driver's own thread.
class ISerialPortNotify {
public:
    virtual ~ISerialPortNotify() = default;
    virtual void DataAvailable() = 0;
};

}
