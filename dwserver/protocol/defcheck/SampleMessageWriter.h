#pragma once
// Builds the messages of every command a device type offers, with sample inputs, and
// writes them as hex lines that a reader can hold against docs/wire-protocol.md.
#include <iosfwd>
#include <string>

#include "common/iless.h"
#include "dwserver/protocol/ByteArray.h"
#include "dwserver/protocol/ZevraPropertyList.h"

namespace Zevra {

class ZevraConfig;
class ZevraDeviceCommandTemplate;
class ZevraDeviceTypeTemplate;
class ZevraMessageTemplate;

class SampleMessageWriter {
public:
    // The modem reports this category (HomeKit shows it as the bridge); its type's
    // commands are the modem commands.
    static const int CONSTANT_TrxDevCat = 0x03;
    static const int CONSTANT_SampleDevice = 0x1A2B3C;
    static const int CONSTANT_SampleTrx = 0x112233;

    explicit SampleMessageWriter(const ZevraConfig& config) : config_(config) {}

    // Returns the number of problems written ("FAILED" and "MISSING" lines).
    int Write(const ZevraDeviceTypeTemplate& type, std::ostream& out) const;

    // The input a sample run of the command gets.
    static ZevraPropertyList SampleInput(const ZevraDeviceCommandTemplate& command, bool isModem);
    // The values a command starts from, as a running command builds them: its input,
    // the device address, then the device's facts where the input has none.
    static ZevraPropertyList CommandValues(const ZevraPropertyList& input, int address, const ZevraPropertyList& deviceProperties);
    // One step's message: its send rules, then its bytes; values keep what the rules set.
    static ByteArray BuildMessage(const ZevraMessageTemplate& message, ZevraPropertyList& values, const NameSet& behaviors);

private:
    int WriteCommand(const ZevraDeviceCommandTemplate& command, const ZevraDeviceTypeTemplate& type, const NameSet& behaviors,
                     bool isModem, std::ostream& out) const;

    const ZevraConfig& config_;
};

}
