#include "dwserver/commands/ZevraCommandQueue.h"

#include <boost/format.hpp>

#include "common/ErrorText.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "common/fiber/FiberScheduler.h"
#include "dwserver/commands/IZevraCommandNetwork.h"
#include "dwserver/commands/IZevraCommandResultNotify.h"
#include "dwserver/commands/ZevraCommandInstance.h"
#include "dwserver/commands/ZevraCommandResult.h"
#include "dwserver/modem/ZevraMessenger.h"
#include "dwserver/protocol/ZevraDeviceCommandTemplate.h"
#include "dwserver/protocol/ZevraUtilities.h"

namespace Zevra {

int ZevraCommandQueue::nextCommandInstance = 0;

namespace {
std::string Address(const IZevraNetworkDevice& device) { return ZevraUtilities::FormatAddress(device.Address()); }
}

ZevraCommandQueue::ZevraCommandQueue(IZevraCommandNetwork& network) : network_(network) {}

std::shared_ptr<IAsyncResult> ZevraCommandQueue::Enqueue(IZevraNetworkDevice& device, const ZevraDeviceCommandTemplate& command,
                                                         const ZevraPropertyList& input, IZevraCommandResultNotify& notify)
{
    // A request's commands reach the line together, after those of the requests
    // that came before it.
    FiberScheduler::AcquireLine();
    const int instance = ++nextCommandInstance;
    items_.push_front(std::make_shared<QueueItem>(QueueItem{instance, device, command, input, notify}));
    Update();
    return std::make_shared<ZevraCommandInstance>(*this, instance);
}

void ZevraCommandQueue::Update()
{
    network_.Messenger().Update();
    if (!network_.Messenger().LinkUp()) {
        // The bridge dropped their frames with the lost port; nothing would ever answer them.
        if (!items_.empty()) {
            network_.CommandProcessor().ForgetAll();
            FailAll();
        }
        return;
    }
    if (active_ == 0) {
        if (items_.empty()) return;
        ItemPtr item = items_.back();
        active_ = item->instance;
        Start(item);
        return;
    }
    if (!Find(active_)) {
        Log::Write(Log::Warning, "WARNING: Invalid command instance detected.");
        active_ = 0;
        return;
    }
    network_.CommandProcessor().Update();
}

void ZevraCommandQueue::WaitForData(int milliseconds) { network_.Messenger().WaitForData(milliseconds); }

void ZevraCommandQueue::Start(const ItemPtr& item)
{
    const std::string& name = item->command.Name();
    if (item->input.Empty())
        Log::Write((boost::format("Device %s command '%s' begin") % Address(item->device) % name).str());
    else
        Log::Write((boost::format("Device %s command '%s' begin ...\n%s") % Address(item->device) % name % item->input.ToString(1)).str());

    std::string error;
    try {
        network_.CommandProcessor().BeginCommand(item->instance, item->device, item->command, item->input);
    } catch (...) {
        error = CurrentErrorText();
    }
    if (!error.empty()) {
        // Nothing else would ever finish it, and the queue would stand still behind it.
        Log::Write(Log::Error,
                   (boost::format("ERROR: Device %s command '%s' could not be started. %s") % Address(item->device) % name % error).str());
        ZevraCommandResult result(name, item->instance, item->device, ZevraPropertyListArray::Null(), ZevraPropertyList::Null());
        OnCommandFailed(result);
        return;
    }
    network_.Messenger().Update();
}

void ZevraCommandQueue::OnCommandComplete(ZevraCommandResult& result)
{
    if (result.Output().Empty())
        Log::Write((boost::format("Device %s command '%s' complete") % Address(result.Device()) % result.Command()).str());
    else
        Log::Write((boost::format("Device %s command '%s' complete ...\n%s") % Address(result.Device()) % result.Command() %
                    result.Output().ToString(1))
                       .str());
    Deliver(result, [&](QueueItem& item) {
        item.device.OnCommandComplete(result);
        item.notify.OnCommandComplete(result);
    });
}

void ZevraCommandQueue::OnCommandFailed(ZevraCommandResult& result)
{
    Log::Write(Log::Error, (boost::format("Device %s command '%s' failed") % Address(result.Device()) % result.Command()).str());
    Deliver(result, [&](QueueItem& item) {
        item.device.OnCommandFailed(result);
        item.notify.OnCommandFailed(result);
    });
}

void ZevraCommandQueue::Deliver(ZevraCommandResult& result, const std::function<void(QueueItem&)>& report)
{
    ItemPtr item = Find(result.CommandInstance());
    if (!item) {
        Log::Write(Log::Warning, "WARNING: Invalid command instance detected.");
        return;
    }
    // The item leaves the queue even when a listener throws.
    struct RemoveOnExit {
        ZevraCommandQueue& queue;
        const ItemPtr& item;
        ~RemoveOnExit() { queue.Remove(item); }
    } remove{*this, item};
    report(*item);
}

void ZevraCommandQueue::OnRemove(IZevraNetworkDevice& device)
{
    for (auto it = items_.begin(); it != items_.end();) {
        if ((*it)->device.Address() != device.Address()) {
            ++it;
            continue;
        }
        if ((*it)->instance == active_) active_ = 0;
        it = items_.erase(it);
    }
}

void ZevraCommandQueue::FailAll()
{
    // Oldest first, as they would have run; a listener may queue more meanwhile,
    // and those are failed as well.
    while (!items_.empty()) {
        const ItemPtr item = items_.back();
        ZevraCommandResult result(item->command.Name(), item->instance, item->device, ZevraPropertyListArray::Null(),
                                  ZevraPropertyList::Null());
        try {
            OnCommandFailed(result);
        } catch (...) {
            // The item is gone all the same; the others must still hear of it.
            Log::Write(Log::Error, "ERROR: A listener failed on a command failed with the link: " + CurrentErrorText());
        }
    }
    active_ = 0;
}

bool ZevraCommandQueue::Complete(int instance) const { return !Find(instance); }

ZevraCommandQueue::ItemPtr ZevraCommandQueue::Find(int instance) const
{
    for (const auto& item : items_)
        if (item->instance == instance) return item;
    return nullptr;
}

void ZevraCommandQueue::Remove(const ItemPtr& item)
{
    items_.remove(item);
    if (item->instance == active_) active_ = 0;
}

}
