/*
 * Maps a driver name to a new port object: "test" gives a TestDriver, "serial" a SerialPortDriver,
 * anything else throws; the match is exact.
 */
#include "dwserver/modem/SerialPortCreator.h"

#include "common/Exception.h"
#include "dwserver/modem/SerialPortDriver.h"
#include "dwserver/modem/TestDriver.h"

namespace Zevra {

std::shared_ptr<ISerialPort> SerialPortCreator::Create(const std::string& driver)
{
    if (driver.empty()) throw ArgumentNullException("driver");
    if (driver == "test") return std::make_shared<TestDriver>();
    if (driver == "serial") return std::make_shared<SerialPortDriver>();
    throw ArgumentException("driver");
}

}
