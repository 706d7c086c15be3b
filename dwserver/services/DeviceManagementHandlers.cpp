#include "dwserver/services/DeviceManagementHandlers.h"

#include <vector>

#include "common/Exception.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "dwserver/http/Javascript.h"
#include "dwserver/modem/IZevraNetworkDevice.h"
#include "dwserver/modem/ZevraMessageResult.h"
#include "dwserver/network/IZevraNetwork.h"
#include "dwserver/services/DeviceJsonView.h"
#include "dwserver/services/DeviceListText.h"
#include "dwserver/services/DeviceParameters.h"
#include "dwserver/services/NumberParameters.h"
#include "dwserver/services/ReplyWriter.h"

using namespace Zevra;

namespace {
const int CONSTANT_Cyan = 11;
const int CONSTANT_White = 7;

bool Bool(const ParameterMap& parameters, const char* name)
{
    return Javascript::ParseBool(DeviceParameters::Param(parameters, name));
}

// Still the device the list holds under its address (an unidentified device leaves
// the list at once when it is removed).
bool IsListed(IZevraDeviceList& list, const IZevraDevice& device)
{
    return list.ContainsDevice(device.Address()) && &list.Device(device.Address()) == &device;
}
}

bool DeviceManagementHandlers::OnAdd(ParameterMap& parameters, std::ostream& output)
{
    const int address = devices_.ParseDeviceParam(DeviceParameters::Param(parameters, "device"));
    const bool sync = Bool(parameters, "sync");
    // The identity is the three bytes a device reports about itself.
    const ZevraDeviceIdentity identity(NumberParameters::Byte(parameters, "devCat"), NumberParameters::Byte(parameters, "subCat"),
                                       NumberParameters::Byte(parameters, "firmwareVersion"));

    IZevraDeviceList& list = network_.Devices();
    const bool added = !list.ContainsDevice(address);
    if (added) list.AddDevice(address);
    const std::shared_ptr<IZevraDevice> device = list.DevicePtr(address);
    try {
        if (identity.Empty()) {
            list.LinkTrx(*device, sync);
        } else {
            device->Properties().Value("Device.Checksum", Bool(parameters, "checksum") ? 1 : 0);
            device->SetCategory(identity);
        }
    } catch (...) {
        // A device this call added stays only with its identity.
        if (added && !device->IsIdentified() && IsListed(list, *device)) device->Remove();
        throw;
    }
    writer_.WriteOutput(JsonHelper::GetDevice(*device), output);
    return true;
}

bool DeviceManagementHandlers::OnDescribe(ParameterMap& parameters, std::ostream& output)
{
    const DeviceSelection selection = devices_.ParseDeviceList(DeviceParameters::Param(parameters, "device"));
    std::vector<const IZevraDevice*> devices;
    for (const auto& device : selection.devices) devices.push_back(device.get());
    if (!writer_.Formatted()) {
        // Written as text: building the documents first cost most of a whole house's reply.
        writer_.WriteCompact(selection.multiple ? JsonHelper::GetDevicesText(devices, commandTexts_)
                                                : JsonHelper::GetDeviceText(*devices.front(), commandTexts_),
                             output);
    } else if (selection.multiple) {
        writer_.WriteOutput(JsonHelper::GetDevices(devices), output);
    } else {
        writer_.WriteOutput(JsonHelper::GetDevice(*devices.front()), output);
    }
    return true;
}

bool DeviceManagementHandlers::OnList(ParameterMap& parameters, std::ostream& output)
{
    Utilities::SetConsoleColor(CONSTANT_Cyan);
    JsonHelper::WriteDeviceList(output, network_.Devices(), 0, network_.LinkUp() ? "up" : "down");
    Utilities::SetConsoleColor(CONSTANT_White);
    return true;
}

bool DeviceManagementHandlers::OnRemove(ParameterMap& parameters, std::ostream& output)
{
    const bool sync = Bool(parameters, "sync");
    const DeviceSelection selection = devices_.ParseDeviceList(DeviceParameters::Param(parameters, "device"));
    IZevraDeviceList& list = network_.Devices();
    for (const auto& device : selection.devices) {
        // "*" means every device the user added; the modem itself cannot go.
        if (selection.all && device.get() == &network_.TrxDevice()) continue;
        device->Remove();
        Log::Write("Removing the device and notify listners");
        // The report names the device through the shared hold, which keeps it valid
        // even when the list has already let it go.
        auto* networkDevice = dynamic_cast<IZevraNetworkDevice*>(device.get());
        if (networkDevice) {
            const ZevraPropertyList none;
            ZevraMessageResult removed(std::string(), 0, *networkDevice, "RemoveDeviceComplete", none);
            events_.OnMessage(removed);
        }
        // A device the list has released has no table left to write.
        if (sync && IsListed(list, *device)) device->Synchronize();
    }
    if (sync) network_.TrxDevice().Synchronize();
    return false;
}

bool DeviceManagementHandlers::OnSync(ParameterMap& parameters, std::ostream& output)
{
    const std::string device = DeviceParameters::Param(parameters, "device");
    if (device == "*") {
        network_.Devices().SynchronizeAll();
        return false;
    }
    for (const auto& selected : devices_.ParseDeviceList(device).devices) selected->Synchronize();
    return false;
}

bool DeviceManagementHandlers::OnLink(ParameterMap& parameters, std::ostream& output)
{
    const auto controller = devices_.FindDevice(DeviceParameters::Param(parameters, "controller"));
    const auto responder = devices_.FindDevice(DeviceParameters::Param(parameters, "responder"));
    // Group and data are bytes of the link records on both devices.
    network_.Devices().LinkDevices(*controller, *responder, NumberParameters::Byte(parameters, "group"),
                                   NumberParameters::Byte(parameters, "data1"), NumberParameters::Byte(parameters, "data2"),
                                   NumberParameters::Byte(parameters, "data3"), NumberParameters::Byte(parameters, "cdata1"),
                                   NumberParameters::Byte(parameters, "cdata2"), NumberParameters::Byte(parameters, "cdata3"));
    return false;
}

bool DeviceManagementHandlers::OnUnlink(ParameterMap& parameters, std::ostream& output)
{
    const auto controller = devices_.FindDevice(DeviceParameters::Param(parameters, "controller"));
    const auto responder = devices_.FindDevice(DeviceParameters::Param(parameters, "responder"));
    network_.Devices().UnlinkDevices(*controller, *responder, NumberParameters::Byte(parameters, "group"));
    return false;
}
