#include "dwserver/network/ZevraQueueCommandLayer.h"

#include <algorithm>

#include "common/Exception.h"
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

void ZevraQueueCommandLayer::Close() { messenger_.Close(); }

ZevraPropertyList ZevraQueueCommandLayer::Open(const std::string& connection)
{
    messenger_.Initialize(connection);
    linkUp_ = true;
    return messenger_.TrxProperties();
}

std::shared_ptr<IAsyncResult> ZevraQueueCommandLayer::Enqueue(ZevraDevice& device, const ZevraDeviceCommandTemplate& command,
                                                              const ZevraPropertyList& input, IZevraCommandResultNotify& notify)
{
    // Waiting 30 s for a modem that is not there helps nobody.
    if (!messenger_.LinkUp()) throw InvalidOperationException(LinkDownMessage());
    return queue_.Enqueue(device, command, input, notify);
}

void ZevraQueueCommandLayer::Update()
{
    messenger_.Update();
    queue_.Update();
    const bool up = messenger_.LinkUp();
    if (up == linkUp_) return;
    linkUp_ = up;
    if (up && restored_) restored_();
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
