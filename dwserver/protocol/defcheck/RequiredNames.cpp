/*
 * Lists the names other parts of the hub need from a protocol definition, each paired with a kind,
 * and gives each kind the words used in report lines. The list is built on the first call and kept
 * for the life of the program. The checker tests each entry on its own, so one name may appear
 * several times with different kinds.
 */
#include "dwserver/protocol/defcheck/RequiredNames.h"

namespace Zevra {

const std::vector<RequiredName>& RequiredNames()
{
    using K = RequiredName;
    // A function-local static is initialised only once, and since C++11 that first call is
    // thread-safe, so all callers share one vector.
    static const std::vector<RequiredName> names = [] {
        // A name listed under two kinds must satisfy both: LinkTrx has to exist as an unqualified
        // device command and as a modem command, and StandardMessage, added again below, as a send
        // and a receive template.
        std::vector<RequiredName> list = {
            {"StandardMessage", K::SendTemplate},
            {"ExtendedMessage", K::SendTemplate},
            {"StandardMessageAck", K::ReceiveTemplate},
            {"ExtendedMessageAck", K::ReceiveTemplate},
            {"GetTrxInfo", K::EchoTemplate},
            {"AllLinkingCompleted", K::ReceiveTemplate},
            {"AllUnLinkingCompleted", K::ReceiveTemplate},
            {"RemoveDeviceComplete", K::ReceiveTemplate},
            {"IDRequest", K::UnqualifiedCommand},
            {"Device.ZevraEngineVersion", K::UnqualifiedCommand},
            {"LinkTrx", K::UnqualifiedCommand},
            {"GetOperatingFlags", K::DeviceCommand},
            {"GetExtendedProperties", K::DeviceCommand},
            {"Startup", K::TrxCommand},
            {"LinkTrx", K::TrxCommand},
            {"RingRing", K::TrxCommand},
            {"Ring", K::TrxCommand},
            {"Beep", K::DeviceCommand},
            {"StatusRequest", K::DeviceCommand},
            {"SetFanLevel", K::DeviceCommand},
            {"GetFanLevel", K::DeviceCommand},
            {"LinkRecordFlags", K::Field},
        };
        // Each link command is required both for devices and for the modem, adding eight entries.
        for (const char* name : {"GetLinkDelta", "ReadLinks", "WriteLink", "ClearLink"}) {
            list.push_back({name, K::DeviceCommand});
            list.push_back({name, K::TrxCommand});
        }
        // The basic switching commands are required of devices only.
        for (const char* name : {"On", "Off", "FastOn", "FastOff", "Dim", "Brighten"}) list.push_back({name, K::DeviceCommand});
        // Device events that triggers, the console and HomeKit listen for.
        for (const char* name :
             {"OnCleanup", "OffCleanup", "FastOnCleanup", "FastOffCleanup", "IncrementEndCleanup", "OnBroadcast", "OffBroadcast",
              "FastOnBroadcast", "FastOffBroadcast", "IncrementEndBroadcast", "OnSuccessBroadcast", "OffSuccessBroadcast",
              "FastOnSuccessBroadcast", "FastOffSuccessBroadcast", "TrxDeleteLinkRecord", "StandardMessage"})
            list.push_back({name, K::ReceiveTemplate});
        // The group commands are required of the modem only.
        for (const char* name : {"GroupOn", "GroupOff", "GroupFastOn", "GroupFastOff", "GroupBrighten", "GroupDim",
                                 "GroupStartDimmingUp", "GroupStartDimmingDown", "GroupStopDimming"})
            list.push_back({name, K::TrxCommand});
        for (const char* name : {"ReadThermostatData", "EnableThermostatStatusReporting", "SetUnitsC", "SetUnitsF", "AllOff",
                                 "SetCoolMode", "SetHeatMode", "SetAutoMode", "SetHCModeOff", "SetCoolSetpoint", "SetHeatSetpoint"})
            list.push_back({name, K::DeviceCommand});
        // Property names, dotted subfield names such as MessageFlags.Ack among them, are satisfied
        // when any part of the definition produces or consumes them.
        for (const char* name :
             {"Cmd1", "Cmd2", "Data1", "Data2", "Data3", "Data4", "Data5", "Data6", "Data7", "Data8", "Data9", "Data10", "Data11",
              "Data12", "Data13", "Data14", "FromAddress", "ToAddress", "MessageFlags.Ack", "MessageFlags.Broadcast",
              "MessageFlags.ExtendedFlag", "LinkIndex", "LinkAddress", "LinkGroup", "LinkType", "LinkData1", "LinkData2",
              "LinkData3", "LinkDelta", "DevCat", "SubCat", "FirmwareVersion", "OnLevel", "FanLevel", "Device.Checksum",
              "Device.LinkMemorySize", "Device.LinkMemoryBaseAddress", "Device.ZevraEngineVersion", "Device.CoolSetpoint",
              "Device.HeatSetpoint", "Device.EnergySetpoint", "Device.FanMode", "Device.HMode", "Device.CMode",
              "Device.Humidity", "Device.MinimumOnOffTime", "Device.StatusFlag", "Device.SysMode", "Device.Temperature",
              "Device.TempMode", "TimeDay", "TimeHour", "TimeMinute"})
            list.push_back({name, K::Property});
        // Entries keep the order listed here, which is the order Check reports them in.
        return list;
    }();
    return names;
}

// Turns a kind into the words used in MISSING and WRONG KIND lines.
const char* KindName(RequiredName::Kind kind)
{
    switch (kind) {
    case RequiredName::SendTemplate: return "send template";
    case RequiredName::ReceiveTemplate: return "receive template";
    case RequiredName::EchoTemplate: return "echo receive template";
    case RequiredName::UnqualifiedCommand: return "unqualified device command";
    case RequiredName::DeviceCommand: return "device command";
    case RequiredName::TrxCommand: return "modem command";
    case RequiredName::Field: return "field";
    case RequiredName::Property: return "property";
    }
    // A value outside the enum gets an empty name.
    return "";
}

}
