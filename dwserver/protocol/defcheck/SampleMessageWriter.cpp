/*
 * Writes, for one device type, the commands the definition would give a device of that type and
 * the bytes each command step builds from fixed sample inputs, counting failed steps and absent
 * link commands. Write derives the identity, modem flag and behaviors, lets the config pick the
 * commands, and hands each one to WriteCommand. WriteCommand runs the steps through BuildMessage
 * once per checksum variant, starting from the properties that SampleInput and CommandValues give.
 */
#include "dwserver/protocol/defcheck/SampleMessageWriter.h"

#include <ostream>
#include <vector>

#include "common/Exception.h"
#include "common/Utilities.h"
#include "dwserver/protocol/ZevraConfig.h"
#include "dwserver/protocol/ZevraDeviceIdentity.h"

namespace Zevra {

namespace {
// A type whose Device.LinkMemorySize is nonzero must be offered all of these.
const char* const linkCommands[] = {"GetLinkDelta", "ReadLinks", "WriteLink", "ClearLink"};

std::string RangeText(const RangeSet& set)
{
    // An empty set is written as "any". Ranges are separated by spaces and a range of one value is
    // written once, so ranges 1 to 5 and 7 to 7 give a dashed pair followed by a single number.
    if (set.Empty()) return "any";
    std::string text;
    for (const auto& range : set.Ranges()) {
        if (!text.empty()) text += " ";
        text += Utilities::FormatInt(range.low, 2);
        if (range.high != range.low) text += "-" + Utilities::FormatInt(range.high, 2);
    }
    return text;
}

// An empty set gives 0, otherwise the low end of the first range.
int FirstValue(const RangeSet& set) { return set.Empty() ? 0 : set.Ranges().front().low; }
}

ZevraPropertyList SampleMessageWriter::SampleInput(const ZevraDeviceCommandTemplate& command, bool isModem)
{
    // The same sample link everywhere: the device answers the modem in group 1; the
    // modem controls the device.
    ZevraPropertyList input;
    std::vector<std::string> keys;
    Utilities::Split(command.Input(), keys);
    for (const auto& key : keys) {
        int value = 0;
        if (iequals(key, "LinkIndex"))
            value = command.Name() == "ReadLinks" ? -1 : 2;
        else if (iequals(key, "LinkGroup"))
            value = 1;
        else if (iequals(key, "LinkAddress"))
            value = isModem ? CONSTANT_SampleDevice : CONSTANT_SampleTrx;
        else if (iequals(key, "LinkType"))
            value = isModem ? 1 : 0;
        else if (iequals(key, "LinkData1"))
            value = isModem ? 0x01 : 0xFF;
        else if (iequals(key, "LinkData2"))
            value = isModem ? 0x00 : 0x1C;
        else if (iequals(key, "LinkData3"))
            value = isModem ? 0x00 : 0x01;
        else if (iequals(key, "OnLevel") || iequals(key, "Value"))
            value = 0x80;
        // Unrecognised keys get 0, and keys that are not valid property keys are left out.
        if (ZevraPropertyList::IsValidKey(key)) input.Value(key, value);
    }
    return input;
}

ZevraPropertyList SampleMessageWriter::CommandValues(const ZevraPropertyList& input, int address,
                                                     const ZevraPropertyList& deviceProperties)
{
    ZevraPropertyList values = input;
    values.Value("ToAddress", address);
    values.CopyFrom(deviceProperties, false, std::string());
    return values;
}

ByteArray SampleMessageWriter::BuildMessage(const ZevraMessageTemplate& message, ZevraPropertyList& values, const NameSet& behaviors)
{
    ByteArray bytes;
    message.EvaluateProperties(values, ZevraMessagePropertyContext::Send, behaviors);
    message.CreateMessage(values, bytes);
    return bytes;
}

int SampleMessageWriter::Write(const ZevraDeviceTypeTemplate& type, std::ostream& out) const
{
    const ZevraDeviceIdentity identity(FirstValue(type.DevCat()), FirstValue(type.SubCat()), FirstValue(type.FirmwareVersion()));
    // An empty DevCat never makes a type the modem, whatever InRange answers for it.
    const bool isModem = type.DevCat().InRange(CONSTANT_TrxDevCat) && !type.DevCat().Empty();
    NameSet behaviors;
    std::vector<std::string> names;
    Utilities::Split(type.Behaviors(), names);
    behaviors.insert(names.begin(), names.end());

    ZevraDeviceTypeInfo::Commands commands;
    // The modem's type is matched against the modem commands, every other type against the device
    // commands.
    config_.MatchDeviceCommands(identity, behaviors, isModem ? config_.TrxCommands() : config_.DeviceCommands(), commands);

    out << "DeviceType " << type.Name() << " (DevCat " << RangeText(type.DevCat()) << ", SubCat " << RangeText(type.SubCat())
        << ", FirmwareVersion " << RangeText(type.FirmwareVersion()) << (isModem ? ", the modem" : "") << "): "
        << commands.size() << " commands\n";

    int problems = 0;
    if (type.Properties().ContainsKey("Device.LinkMemorySize") && type.Properties().Value("Device.LinkMemorySize") != 0)
        for (const char* name : linkCommands)
            if (!commands.count(name)) {
                out << "  MISSING: link command '" << name << "'\n";
                ++problems;
            }

    // In the order the file defines them, so the listing follows the file.
    for (const auto* list : {&config_.DeviceCommands(), &config_.TrxCommands()})
        for (const auto& command : *list) {
            auto it = commands.find(command->Name());
            // Only the command object the config chose for that name is written, not other
            // commands that share the name.
            if (it != commands.end() && it->second == command) problems += WriteCommand(*command, type, behaviors, isModem, out);
        }
    return problems;
}

int SampleMessageWriter::WriteCommand(const ZevraDeviceCommandTemplate& command, const ZevraDeviceTypeTemplate& type,
                                      const NameSet& behaviors, bool isModem, std::ostream& out) const
{
    const ZevraPropertyList input = SampleInput(command, isModem);

    // A device whose type does not fix the checksum gets it from its engine version;
    // only steps with a checksum variant look different either way.
    bool usesChecksum = false;
    for (int i = 0; i < command.MessageCount(); ++i)
        usesChecksum = usesChecksum || command.MessageTemplate(i).GetChecksumSendTemplate();
    std::vector<int> checksums;
    // A checksum fixed by the type gives one run with that value; otherwise a command that uses
    // checksums runs once without and once with one, as checksums {0, 1}.
    if (type.Properties().ContainsKey("Device.Checksum"))
        checksums.push_back(type.Properties().Value("Device.Checksum"));
    else if (usesChecksum)
        checksums = {0, 1};
    else
        checksums.push_back(0);

    int problems = 0;
    for (int checksum : checksums) {
        // Values start fresh for each checksum run but are shared by the steps of one run, so a
        // later step sees what the earlier steps' rules set.
        ZevraPropertyList values = CommandValues(input, isModem ? CONSTANT_SampleTrx : CONSTANT_SampleDevice, type.Properties());
        if (!values.ContainsKey("Device.Checksum")) values.Value("Device.Checksum", checksum);

        for (int i = 0; i < command.MessageCount(); ++i) {
            const ZevraMessageTemplate& message = command.MessageTemplate(i);
            std::string label = "  " + command.Name();
            if (command.MessageCount() > 1) label += " #" + std::to_string(i + 1);
            if (!input.Empty()) label += " [" + input.ToString(0) + "]";
            if (checksums.size() > 1) label += checksum ? " (checksum)" : " (no checksum)";
            try {
                const std::string bytes = BuildMessage(message, values, behaviors).ToString(0);
                out << label << ": " << bytes << "\n";
            } catch (const Exception& e) {
                // A failing step is counted, and the next step still runs with values as the
                // failed step left them.
                out << label << " FAILED: " << e.Message() << "\n";
                ++problems;
            }
        }
    }
    return problems;
}

}
