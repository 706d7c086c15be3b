#include "dwserver/network/ZevraQueueCommandLayer.h"

#include "dwserver/commands/ZevraCommandProcessor.h"
#include "dwserver/commands/ZevraCommandQueue.h"
#include "dwserver/modem/ZevraMessenger.h"
#include "dwserver/network/ZevraDevice.h"
#include "dwserver/network/ZevraNetwork.h"

namespace Zevra {

std::shared_ptr<IAsyncResult> ZevraQueueCommandLayer::Enqueue(ZevraDevice& device, const ZevraDeviceCommandTemplate& command,
                                                              const ZevraPropertyList& input, IZevraCommandResultNotify& notify)
{
    return network_.CommandQueue().Enqueue(device, command, input, notify);
}

void ZevraQueueCommandLayer::Update()
{
    network_.Messenger().Update();
    network_.CommandQueue().Update();
}

std::chrono::steady_clock::time_point ZevraQueueCommandLayer::NextTimeout() const
{
    return std::min(network_.CommandProcessor().NextTimeout(), network_.Messenger().NextTimeout());
}

void ZevraQueueCommandLayer::OnRemove(ZevraDevice& device)
{
    network_.CommandProcessor().OnRemove(device);
    network_.CommandQueue().OnRemove(device);
}

}
