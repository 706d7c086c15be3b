/*
 * Records each command a device enqueues and holds it with a completion handle until Update, which
 * answers it from the test's scripts. Scripts are keyed by device address and command name, and a
 * lookup tries the exact address before the CONSTANT_AnyDevice entry. Update drains the queue in
 * arrival order. For each command it ends the handle, copies any "Device." outputs into the
 * device's properties, and reports success or failure to the device first and then to the notify
 * target. OnRemove ends and drops the pending commands of a removed device, while sent keeps every
 * command for SentTo and LastSent.
 */
#include "tests/services/ScriptedCommandLayer.h"

#include <stdexcept>

#include "dwserver/commands/IAsyncResult.h"
#include "dwserver/commands/IZevraCommandResultNotify.h"
#include "dwserver/commands/ZevraCommandResult.h"
#include "dwserver/network/ZevraDevice.h"
#include "dwserver/protocol/ZevraDeviceCommandTemplate.h"

using namespace Zevra;

namespace servicetest {

// A completion flag for one queued command; Update or OnRemove sets it through End.
class ScriptedCommandLayer::Handle : public IAsyncResult {
public:
    explicit Handle(ScriptedCommandLayer& layer) : layer_(layer) {}
    bool Complete() override { return complete_; }
    // One turn ends every queued command: a wait never needs a second.
    void Wait() override
    {
        if (!complete_) layer_.Update();
        // Wait is reached only when the flag is still false, and after the layer's turn it either
        // returns or throws.
        if (!complete_) throw std::logic_error("scripted command did not end");
    }
    // Called by Update once the command is answered, and by OnRemove when its device goes.
    void End() { complete_ = true; }

private:
    // Wait calls Update through this reference, so the layer must still exist when a handle is
    // waited on.
    ScriptedCommandLayer& layer_;
    bool complete_ = false;
};

void ScriptedCommandLayer::Answer(int address, const std::string& command, const ZevraPropertyList& output)
{
    // A later Answer or Fail for the same address and command replaces the earlier script.
    scripts_[{address, command}] = Script{false, output};
}

// A failing script keeps no outputs, so Update reports the failure with an empty list.
void ScriptedCommandLayer::Fail(int address, const std::string& command) { scripts_[{address, command}] = Script{true, {}}; }

const ScriptedCommandLayer::Script* ScriptedCommandLayer::Find(int address, const std::string& command) const
{
    // The exact address is tried first. With scripts for 0x1A2B3C and for CONSTANT_AnyDevice, a
    // command to 0x1A2B3C gets its own script and any other device gets the shared one. Without a
    // match the result is null, and Update completes the command with empty outputs.
    for (int key : {address, static_cast<int>(CONSTANT_AnyDevice)}) {
        auto found = scripts_.find({key, command});
        if (found != scripts_.end()) return &found->second;
    }
    return nullptr;
}

std::shared_ptr<IAsyncResult> ScriptedCommandLayer::Enqueue(ZevraDevice& device, const ZevraDeviceCommandTemplate& command,
                                                            const ZevraPropertyList& input, IZevraCommandResultNotify& notify)
{
    // Recorded at enqueue time, so SentTo lists the command even if its device is removed before
    // Update answers it.
    sent.push_back({device.Address(), command.Name(), input});
    auto handle = std::make_shared<Handle>(*this);
    // Device and notify target are kept as raw pointers, so both must outlive the entry until
    // Update or OnRemove takes it out.
    pending_.push_back({&device, command.Name(), &notify, handle});
    return handle;
}

void ScriptedCommandLayer::Update()
{
    while (!pending_.empty()) {
        // Copied and popped before any callback runs. A callback that enqueues more commands then
        // appends to the deque, and the while loop answers those in this same Update.
        Pending next = pending_.front();
        pending_.pop_front();
        const Script* script = Find(next.device->Address(), next.command);
        const ZevraPropertyList output = script && !script->fails ? script->output : ZevraPropertyList();
        const ZevraPropertyListArray messages;
        // Instance numbers run 1, 2, 3 across every device for the life of the layer.
        ZevraCommandResult result(next.command, ++instance_, *next.device, messages, output);
        // Ended before the callbacks, so a callback that checks Complete already sees true.
        next.handle->End();
        // As the processor does with a reply: the device keeps its own facts.
        for (const auto& item : output.AllItems())
            if (item.first.compare(0, 7, "Device.") == 0) next.device->Properties().Value(item.first, item.second.value);
        // A command without a script counts as answered, not as failed.
        if (script && script->fails) {
            next.device->OnCommandFailed(result);
            next.notify->OnCommandFailed(result);
        } else {
            next.device->OnCommandComplete(result);
            next.notify->OnCommandComplete(result);
        }
    }
}

void ScriptedCommandLayer::OnRemove(ZevraDevice& device)
{
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->device == &device) {
            it->handle->End();
            // erase returns the next element, so the loop advances without skipping.
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<std::string> ScriptedCommandLayer::SentTo(int address) const
{
    std::vector<std::string> names;
    for (const auto& command : sent)
        if (command.address == address) names.push_back(command.command);
    return names;
}

// Scans from the newest entry, so a command sent twice returns its latest inputs; null when none
// matches.
const SentCommand* ScriptedCommandLayer::LastSent(int address, const std::string& command) const
{
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
        if (it->address == address && it->command == command) return &*it;
    return nullptr;
}

}
