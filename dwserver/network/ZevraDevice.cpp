/*
 * Carries out one device's operations for the hub. Commands are looked up in the device's type, or
 * in the configuration's unqualified set while unidentified, checked, and queued on the command
 * layer. The waiting forms block on a ZevraCommandTarget and turn its result into a
 * ZevraCommandOutcome. Identify matches the reply to a type from the configuration, which sets the
 * stored properties and the size of the link table. Link edits go to the recordset and reach the
 * device through Synchronize, and results and messages are passed on to the device list, which
 * also ends a removal.
 */
#include "dwserver/network/ZevraDevice.h"

#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "common/iless.h"
#include "dwserver/commands/IAsyncResult.h"
#include "dwserver/commands/ZevraCommandResult.h"
#include "dwserver/commands/ZevraCommandTarget.h"
#include "dwserver/modem/ZevraMessageResult.h"
#include "dwserver/network/IZevraCommandLayer.h"
#include "dwserver/network/ZevraDeviceList.h"
#include "dwserver/protocol/ZevraConfig.h"
#include "dwserver/protocol/ZevraUtilities.h"

namespace Zevra {

namespace {
const std::string devicePrefix = "Device.";

const std::shared_ptr<const ZevraDeviceTypeInfo>& Unmatched()
{
    // The shared blank type every device starts with: its empty name makes IsIdentified false, and
    // it keeps typeInfo_ from ever being null.
    static const std::shared_ptr<const ZevraDeviceTypeInfo> none = std::make_shared<ZevraDeviceTypeInfo>();
    return none;
}
}

ZevraDevice::ZevraDevice(int address, const ZevraConfig& config, ZevraDeviceList& list, IZevraCommandLayer& commands)
    : config_(config),
      list_(list),
      commandLayer_(commands),
      address_(address),
      typeInfo_(Unmatched()),
      links_(*this),
      checksumRequest_(*this)
{
}

std::string ZevraDevice::ToString() const { return ZevraUtilities::FormatAddress(address_); }

std::string ZevraDevice::DisplayName() const
{
    if (!name_.empty()) return name_;
    // A name the user set wins over the type's name.
    return IsIdentified() ? typeInfo_->name : "(Unidentified)";
}

bool ZevraDevice::IsTrxDevice() const { return list_.IsTrxAddress(address_); }

void ZevraDevice::RequireIdentified() const
{
    if (!IsIdentified()) throw InvalidOperationException("Cannot perform operation until device has been identified.");
}

const ZevraDeviceCommandTemplate& ZevraDevice::FindCommand(const std::string& name) const
{
    // Before identification any name resolves through the configuration's unqualified commands,
    // which is how Identify's IDRequest can run on an unknown device.
    if (!IsIdentified()) return config_.UnqualifiedCommand(name);
    const auto it = typeInfo_->commands.find(name);
    if (it == typeInfo_->commands.end())
        throw KeyNotFoundException("", (boost::format("Device %s does not support command '%s'.") % ToString() % name).str());
    return *it->second;
}

std::shared_ptr<IAsyncResult> ZevraDevice::BeginCommand(const std::string& name, const ZevraPropertyList& input,
                                                        IZevraCommandResultNotify& notify)
{
    // Cleared first, so Response only returns a message that arrived after this command was
    // started.
    response_.clear();
    const ZevraDeviceCommandTemplate& command = FindCommand(name);
    // Required inputs are enforced only for an identified type, while ranges are checked in every
    // case; either check throws before anything is queued.
    if (IsIdentified() && !command.Input().empty() && !input.ContainsKeys(command.Input()))
        throw ArgumentException("", (boost::format("Device %s requires the following input: '%s'.") % ToString() %
                                     command.Input()).str());
    command.InputRanges().Check(command.Name(), input);
    return commandLayer_.Enqueue(*this, command, input, notify);
}

ZevraCommandOutcome ZevraDevice::RunCommand(const std::string& name, const ZevraPropertyList& input)
{
    ZevraCommandTarget target;
    // The target lives in this frame, so the wait has to end before it goes out of scope; the
    // returned handle is kept only for the wait.
    BeginCommand(name, input, target)->Wait();
    ZevraCommandOutcome outcome;
    outcome.completed = target.Completed();
    outcome.output = target.Output();
    outcome.messageOutput = target.MessageOutput();
    return outcome;
}

ZevraCommandOutcome ZevraDevice::RequireCommand(const std::string& name, const ZevraPropertyList& input)
{
    // Unlike RunCommand, a command that did not complete throws here.
    ZevraCommandOutcome outcome = RunCommand(name, input);
    // Why it failed matters to the user when the modem itself is gone.
    if (!outcome.completed && !commandLayer_.LinkUp()) throw InvalidOperationException(LinkDownMessage());
    if (!outcome.completed)
        throw InvalidOperationException((boost::format("Device %s command '%s' failed.") % ToString() % name).str());
    return outcome;
}

// These forms drop the completion flag, so a failed command raises nothing and the output forms
// receive the outcome's empty outputs.
void ZevraDevice::Command(const std::string& name) { RunCommand(name, ZevraPropertyList()); }

void ZevraDevice::Command(const std::string& name, const ZevraPropertyList& input) { RunCommand(name, input); }

void ZevraDevice::Command(const std::string& name, const ZevraPropertyList& input, ZevraPropertyList& output)
{
    output.CopyFrom(RunCommand(name, input).output, true, std::string());
}

void ZevraDevice::Command(const std::string& name, const ZevraPropertyList& input, ZevraPropertyListArray& output)
{
    output.CopyFrom(RunCommand(name, input).messageOutput);
}

const ZevraDeviceCommandInfo* ZevraDevice::FindCommandInfo(const std::string& name) const
{
    const std::vector<ZevraDeviceCommandInfo>& list = IsIdentified() ? typeInfo_->commandInfos : config_.UnqualifiedCommands();
    // Exact names, compared without regard to case, win over a match with "Device." added: asking
    // for "X" finds "Device.X" only when no entry is named "X".
    for (const auto& info : list)
        if (iequals(info.Command(), name)) return &info;
    for (const auto& info : list)
        if (iequals(info.Command(), devicePrefix + name)) return &info;
    return nullptr;
}

const ZevraDeviceCommandInfo& ZevraDevice::CommandInfo(const std::string& name) const
{
    const ZevraDeviceCommandInfo* info = FindCommandInfo(name);
    if (!info)
        throw KeyNotFoundException("", (boost::format("Device %s does not support command '%s'.") % ToString() % name).str());
    return *info;
}

bool ZevraDevice::IsCommandSupported(const std::string& name) const
{
    // Unlike FindCommandInfo, no "Device." prefix is tried here.
    const std::vector<ZevraDeviceCommandInfo>& list = IsIdentified() ? typeInfo_->commandInfos : config_.UnqualifiedCommands();
    for (const auto& info : list)
        if (iequals(info.Command(), name)) return true;
    return false;
}

std::string ZevraDevice::Commands() const
{
    RequireIdentified();
    std::string names;
    for (const auto& info : typeInfo_->commandInfos) {
        // Names are joined by single spaces, e.g. "A B C", with no trailing space.
        if (!names.empty()) names.push_back(' ');
        names.append(info.Command());
    }
    return names;
}

const std::vector<ZevraDeviceCommandInfo>& ZevraDevice::CommandInfos() const
{
    RequireIdentified();
    return typeInfo_->commandInfos;
}

std::string ZevraDevice::PropertyCommandName(const std::string& name) const
{
    // Example: "X" becomes "Device.X", while "Device.X" is returned unchanged; the prefix test is
    // case-sensitive.
    return name.compare(0, devicePrefix.size(), devicePrefix) == 0 ? name : devicePrefix + name;
}

bool ZevraDevice::ContainsProperty(const std::string& name) const
{
    // The match is exact and case-sensitive; an unidentified device has the blank type's empty
    // list and always yields false.
    const std::string command = PropertyCommandName(name);
    for (const auto& info : typeInfo_->commandInfos)
        if (info.Command() == command) return true;
    return false;
}

int ZevraDevice::Property(const std::string& name) const
{
    RequireIdentified();
    if (!ContainsProperty(name)) throw KeyNotFoundException(name);
    const std::string command = PropertyCommandName(name);
    // Reading a property asks the device; the device object itself is what changes.
    return const_cast<ZevraDevice*>(this)->RunCommand(command, ZevraPropertyList()).output.Value(command);
}

void ZevraDevice::Property(const std::string& name, int value)
{
    RequireIdentified();
    const std::string command = PropertyCommandName(name);
    const ZevraDeviceCommandInfo* info = nullptr;
    // If several entries share the name, the last one is used.
    for (const auto& entry : typeInfo_->commandInfos)
        if (entry.Command() == command) info = &entry;
    if (!info) throw KeyNotFoundException(name);
    std::vector<std::string> inputs;
    // The entry's input names set the shape: none means read-only, and more than one cannot be
    // filled from a single value.
    Utilities::Split(info->Input(), inputs);
    if (inputs.empty()) throw ReadOnlyPropertyException(name);
    if (inputs.size() != 1) throw InvalidOperationException();
    ZevraPropertyList input;
    input.Value(inputs[0], value);
    Command(command, input);
}

bool ZevraDevice::Identify()
{
    const ZevraPropertyList output = RunCommand("IDRequest", ZevraPropertyList()).output;
    // A failed IDRequest gives empty output and lands here, returning false without touching the
    // type.
    if (!output.ContainsKeys("DevCat SubCat FirmwareVersion")) return false;
    SetCategory(ZevraDeviceIdentity(output.Value("DevCat"), output.Value("SubCat"), output.Value("FirmwareVersion")));
    // This can throw as RequireCommand does when the engine version cannot be read; the type is
    // already set by then.
    SetChecksum();
    return true;
}

void ZevraDevice::SetCategory(const ZevraDeviceIdentity& identity)
{
    // The modem's flag is passed along, so the modem can match a different template than a device
    // reporting the same identity.
    std::shared_ptr<const ZevraDeviceTypeInfo> info = config_.DeviceType(identity, IsTrxDevice());
    if (!info)
        throw KeyNotFoundException("", (boost::format("Could not match device template for device %s (DevCat=%02X SubCat=%02X "
                                                      "FirmwareVersion=%02X)") %
                                        ToString() % identity.DevCat() % identity.SubCat() % identity.FirmwareVersion())
                                           .str());
    // The log shows the matched template's own identity, which can differ from the reported one.
    Log::Write(Log::Protocol, (boost::format("Matched device template '%s' for device %s (DevCat=%02X SubCat=%02X "
                                             "FirmwareVersion=%02X)") %
                               info->name % ToString() % info->identity.DevCat() % info->identity.SubCat() %
                               info->identity.FirmwareVersion())
                                  .str());
    ApplyType(std::move(info));
}

void ZevraDevice::ApplyType(std::shared_ptr<const ZevraDeviceTypeInfo> info)
{
    // A first identification counts as a different identity, since the blank type is not
    // identified.
    const bool sameIdentity = IsIdentified() && typeInfo_->identity == info->identity;
    if (IsIdentified() && !sameIdentity) {
        // The constants of the earlier type would otherwise stay and override the new one's.
        ZevraPropertyList kept;
        // Properties the old type defined are dropped, while ones set elsewhere stay, with their
        // constant mark.
        for (const auto& item : properties_.AllItems())
            if (!typeInfo_->properties.ContainsKey(item.first)) kept.DefineValue(item.first, item.second.value, item.second.constant);
        properties_ = kept;
    }
    // A type without Device.LinkMemorySize gets a table of size 0.
    const int size = info->properties.ContainsKey("Device.LinkMemorySize") ? info->properties.Value("Device.LinkMemorySize") : 0;
    typeInfo_ = std::move(info);
    // The same device identified again keeps its table and its unwritten edits.
    if (!sameIdentity || links_.Size() != size) links_.Size(size);
    // The new type's properties are added after the cleanup, so they are present on every path.
    properties_.CopyFrom(typeInfo_->properties, true, std::string());
}

void ZevraDevice::SetChecksum()
{
    // If the checksum is already defined, no command is sent.
    if (properties_.ContainsKey("Device.Checksum")) return;
    RequireCommand("Device.ZevraEngineVersion", ZevraPropertyList());
    DefineChecksum();
}

void ZevraDevice::RequestChecksum()
{
    if (properties_.ContainsKey("Device.Checksum")) return;
    checksumRequest_.Begin();
}

void ZevraDevice::DefineChecksum()
{
    if (properties_.ContainsKey("Device.Checksum")) return;
    // Engines from version 2 on check the checksum of extended messages.
    properties_.DefineValue("Device.Checksum", properties_.Value("Device.ZevraEngineVersion") > 1 ? 1 : 0, true);
}

void ZevraDevice::SetControllerLink(IZevraDevice& other, int group, int data1, int data2, int data3)
{
    // Links need an identified type, whose LinkMemorySize gave the table its size; the change
    // stays in the hub's copy until Synchronize.
    RequireIdentified();
    links_.SetControllerLink(other.Address(), group, data1, data2, data3);
}

void ZevraDevice::SetResponderLink(IZevraDevice& other, int group, int data1, int data2, int data3)
{
    RequireIdentified();
    links_.SetResponderLink(other.Address(), group, data1, data2, data3);
}

void ZevraDevice::ClearControllerLink(IZevraDevice& other, int group)
{
    RequireIdentified();
    links_.ClearControllerLink(other.Address(), group);
}

void ZevraDevice::ClearResponderLink(IZevraDevice& other, int group)
{
    RequireIdentified();
    links_.ClearResponderLink(other.Address(), group);
}

bool ZevraDevice::HasControllerLink(IZevraDevice& other, int group) const
{
    RequireIdentified();
    // The found index is not needed here, only whether a record matched.
    int index = 0;
    return links_.FindControllerLink(other.Address(), group, index);
}

bool ZevraDevice::HasResponderLink(IZevraDevice& other, int group) const
{
    RequireIdentified();
    int index = 0;
    return links_.FindResponderLink(other.Address(), group, index);
}

ZevraDeviceLinkRecord& ZevraDevice::ControllerLink(IZevraDevice& other, int group)
{
    RequireIdentified();
    int index = 0;
    // Throws KeyNotFoundException when no record of that kind matches; otherwise returns the
    // table's own record.
    if (!links_.FindControllerLink(other.Address(), group, index)) throw KeyNotFoundException();
    return links_.At(index);
}

ZevraDeviceLinkRecord& ZevraDevice::ResponderLink(IZevraDevice& other, int group)
{
    RequireIdentified();
    int index = 0;
    if (!links_.FindResponderLink(other.Address(), group, index)) throw KeyNotFoundException();
    return links_.At(index);
}

void ZevraDevice::Synchronize()
{
    RequireIdentified();
    // The link table is exchanged first, and then the flags and extended properties are read only
    // where the type supports those commands.
    links_.Synchronize();
    if (IsCommandSupported("GetOperatingFlags")) Command("GetOperatingFlags");
    if (IsCommandSupported("GetExtendedProperties")) Command("GetExtendedProperties");
    // A removal that was started ends here, once the unlinking has been synchronised.
    if (removing_) OnRemove();
}

void ZevraDevice::Remove()
{
    if (IsTrxDevice()) throw InvalidOperationException("Cannot remove the TRX device.");
    // An unidentified device has no table to undo, so it is let go at once.
    if (!IsIdentified()) {
        OnRemove();
        return;
    }
    removing_ = true;
    // Removal is not finished here: Synchronize calls OnRemove once removing_ is set.
    list_.UnlinkAll(*this);
}

void ZevraDevice::OnRemove()
{
    // The command layer goes first, so no queued command of the device runs after the list lets go
    // of it.
    commandLayer_.OnRemove(*this);
    list_.OnRemove(*this);
}

void ZevraDevice::OnCommandComplete(ZevraCommandResult& result) { list_.OnCommandComplete(result); }

void ZevraDevice::OnCommandFailed(ZevraCommandResult& result) { list_.OnCommandFailed(result); }

void ZevraDevice::OnMessage(ZevraMessageResult& result, const std::string& bytes)
{
    Log::Write((boost::format("Device %s received message '%s'") % ToString() % result.Message()).str());
    list_.OnMessage(result);
    // The bytes are stored after the listeners ran, so during their callbacks Response still
    // returns the earlier bytes.
    response_ = bytes;
}

}
