#include "dwserver/network/ZevraQueueCommandLayer.h"

#include <algorithm>

#include "dwserver/network/ZevraDevice.h"
#include "dwserver/protocol/ByteArray.h"

namespace Zevra {

ZevraQueueCommandLayer::ZevraQueueCommandLayer(const ZevraConfig& config, IZevraDeviceDirectory& devices,
                                               const LinkTimings& timings, std::function<void()> dataArrived)
    : config_(config),
      devices_(devices),
      processor_(*this, timings),
      queue_(*this),
      messenger_(*this, timings, std::move(dataArrived))
{
}

ZevraPropertyList ZevraQueueCommandLayer::Open(const std::string& connection)
{
    messenger_.Initialize(connection);
    return messenger_.TrxProperties();
}

void ZevraQueueCommandLayer::Close() { messenger_.Close(); }

std::shared_ptr<IAsyncResult> ZevraQueueCommandLayer::Enqueue(ZevraDevice& device, const ZevraDeviceCommandTemplate& command,
                                                              const ZevraPropertyList& input, IZevraCommandResultNotify& notify)
{
    return queue_.Enqueue(device, command, input, notify);
}

void ZevraQueueCommandLayer::Update()
{
    messenger_.Update();
    queue_.Update();
}

void ZevraQueueCommandLayer::OnRemove(ZevraDevice& device)
{
    processor_.OnRemove(device);
    queue_.OnRemove(device);
}

std::chrono::steady_clock::time_point ZevraQueueCommandLayer::NextTimeout() const
{
    return std::min(processor_.NextTimeout(), messenger_.NextTimeout());
}

void ZevraQueueCommandLayer::SendTestMessage(const std::string& bytes)
{
    const ByteArray message(bytes);
    // The bridge writes its own start byte.
    messenger_.Send(message.Length() > 0 && message[0] == 0x02 ? ByteArray(message, 1) : message);
}

}
