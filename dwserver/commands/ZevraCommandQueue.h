#pragma once
// Runs device commands strictly one at a time, in the order they were queued. The
// command processor executes the active one and reports its outcome here; the queue
// passes it to the device (and so to every device-event listener) and to the caller's
// notify target.
//
// No lock: used on the thread that drives the network.
#include <list>
#include <functional>
#include <memory>

#include "dwserver/commands/IAsyncResult.h"
#include "dwserver/protocol/ZevraPropertyList.h"

namespace Zevra {

class IZevraCommandNetwork;
class IZevraCommandResultNotify;
class IZevraNetworkDevice;
class ZevraCommandResult;
class ZevraDeviceCommandTemplate;

class ZevraCommandQueue {
public:
    // Numbers the commands of the whole process; the first command is instance 1.
    static int nextCommandInstance;

    struct QueueItem {
        int instance;
        IZevraNetworkDevice& device;
        const ZevraDeviceCommandTemplate& command;
        ZevraPropertyList input;
        IZevraCommandResultNotify& notify;
    };

    // The network outlives the queue.
    explicit ZevraCommandQueue(IZevraCommandNetwork& network);

    // Starts the command at once when the queue is idle. The device, the template and
    // notify must outlive the command.
    std::shared_ptr<IAsyncResult> Enqueue(IZevraNetworkDevice& device, const ZevraDeviceCommandTemplate& command,
                                          const ZevraPropertyList& input, IZevraCommandResultNotify& notify);
    // Pumps the modem link, starts the next command or watches the running one.
    void Update();
    // Waits up to milliseconds for the modem link to report data.
    void WaitForData(int milliseconds);
    bool Complete(int instance) const;
    void OnCommandComplete(ZevraCommandResult& result);
    void OnCommandFailed(ZevraCommandResult& result);
    // Drops every queued command of a removed device.
    void OnRemove(IZevraNetworkDevice& device);
    // Fails every queued command, the active one first, as the modem link is gone.
    void FailAll();

    int ActiveInstance() const { return active_; }
    int Count() const { return static_cast<int>(items_.size()); }

private:
    using ItemPtr = std::shared_ptr<QueueItem>;

    void Start(const ItemPtr& item);
    ItemPtr Find(int instance) const;
    // Hands a result to the item's device and caller, then takes the item off the queue.
    void Deliver(ZevraCommandResult& result, const std::function<void(QueueItem&)>& report);
    // Takes the item out and clears the active instance when it was the active one.
    void Remove(const ItemPtr& item);

    IZevraCommandNetwork& network_;
    std::list<ItemPtr> items_;  // newest at the front
    int active_ = 0;            // instance being executed, 0 for none
};

}
