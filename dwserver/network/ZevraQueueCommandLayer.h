#pragma once
// The command layer of a connected hub: the network's command queue and processor
// over its modem link.
#include "dwserver/network/IZevraCommandLayer.h"

namespace Zevra {

class ZevraNetwork;

class ZevraQueueCommandLayer : public IZevraCommandLayer {
public:
    // A member of the network.
    explicit ZevraQueueCommandLayer(ZevraNetwork& network) : network_(network) {}

    std::shared_ptr<IAsyncResult> Enqueue(ZevraDevice& device, const ZevraDeviceCommandTemplate& command,
                                          const ZevraPropertyList& input, IZevraCommandResultNotify& notify) override;
    void Update() override;
    void OnRemove(ZevraDevice& device) override;
    std::chrono::steady_clock::time_point NextTimeout() const override;

private:
    ZevraNetwork& network_;
};

}
