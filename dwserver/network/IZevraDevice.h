#pragma once
// One Zevra device, the modem included, as the rest of the hub sees it.
#include <memory>
#include <string>
#include <vector>

#include "dwserver/network/IZevraDeviceLinkRecordset.h"
#include "dwserver/network/ZevraCommandOutcome.h"
#include "dwserver/protocol/ZevraDeviceCommandInfo.h"
#include "dwserver/protocol/ZevraDeviceIdentity.h"
#include "dwserver/protocol/ZevraPropertyList.h"
#include "dwserver/protocol/ZevraPropertyListArray.h"

namespace Zevra {

class IAsyncResult;
class IZevraCommandResultNotify;

class IZevraDevice {
public:
    virtual ~IZevraDevice() = default;

    virtual int Address() const = 0;
    virtual std::shared_ptr<IAsyncResult> BeginCommand(const std::string& name, const ZevraPropertyList& input,
                                                       IZevraCommandResultNotify& notify) = 0;
    virtual void ClearControllerLink(IZevraDevice& other, int group) = 0;
    virtual void ClearResponderLink(IZevraDevice& other, int group) = 0;
    // Thin waiting forms over RunCommand that keep only the outputs: a command that
    // fails on the line leaves them empty, and the caller is not told otherwise.
    virtual void Command(const std::string& name) = 0;
    virtual void Command(const std::string& name, const ZevraPropertyList& input) = 0;
    virtual void Command(const std::string& name, const ZevraPropertyList& input, ZevraPropertyList& output) = 0;
    virtual void Command(const std::string& name, const ZevraPropertyList& input, ZevraPropertyListArray& output) = 0;
    virtual const ZevraDeviceCommandInfo& CommandInfo(const std::string& name) const = 0;
    virtual std::string Commands() const = 0;
    // The entries behind Commands(), in its order; an unidentified device has none to list.
    virtual const std::vector<ZevraDeviceCommandInfo>& CommandInfos() const = 0;
    virtual bool ContainsProperty(const std::string& name) const = 0;
    virtual ZevraDeviceLinkRecord& ControllerLink(IZevraDevice& other, int group) = 0;
    virtual std::string DeviceTypeName() const = 0;
    virtual std::string DisplayName() const = 0;
    virtual bool HasControllerLink(IZevraDevice& other, int group) const = 0;
    virtual bool HasResponderLink(IZevraDevice& other, int group) const = 0;
    virtual bool Identify() = 0;
    virtual const ZevraDeviceIdentity& Identity() const = 0;
    virtual bool IsCommandSupported(const std::string& name) const = 0;
    virtual bool IsIdentified() const = 0;
    virtual IZevraDeviceLinkRecordset& Links() = 0;
    virtual const IZevraDeviceLinkRecordset& Links() const = 0;
    virtual std::string Location() const = 0;
    virtual void Location(const std::string& location) = 0;
    virtual std::string Name() const = 0;
    virtual void Name(const std::string& name) = 0;
    virtual ZevraPropertyList& Properties() = 0;
    virtual const ZevraPropertyList& Properties() const = 0;
    virtual void Property(const std::string& name, int value) = 0;
    virtual int Property(const std::string& name) const = 0;
    virtual void Remove() = 0;
    virtual bool Removing() const = 0;
    virtual ZevraDeviceLinkRecord& ResponderLink(IZevraDevice& other, int group) = 0;
    // Runs the command and waits for its end. Errors found before the command is
    // queued (unknown command, missing input) are raised; a failure on the line is not.
    virtual ZevraCommandOutcome RunCommand(const std::string& name, const ZevraPropertyList& input) = 0;
    // The same for callers that cannot go on without the answer: a command that did not
    // complete raises InvalidOperationException "Device %s command '%s' failed.".
    virtual ZevraCommandOutcome RequireCommand(const std::string& name, const ZevraPropertyList& input) = 0;
    virtual std::string Response() const = 0;
    virtual void SetCategory(const ZevraDeviceIdentity& identity) = 0;
    virtual void SetControllerLink(IZevraDevice& other, int group, int data1, int data2, int data3) = 0;
    virtual void SetResponderLink(IZevraDevice& other, int group, int data1, int data2, int data3) = 0;
    virtual void Synchronize() = 0;
    virtual std::string ToString() const = 0;
};

}
