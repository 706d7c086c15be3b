/*
 * Records each command Enqueue is given and queues it with a Handle. A queued command ends when
 * Update runs, when a Wait runs Update, or, with no result, when OnRemove drops its device. An
 * ending checks in order: failure (the fail callback, then the failing set for the address or any
 * device), then a scripted answer for the address or any device, then the device's link memory,
 * and otherwise it gives empty outputs. Each Handle refers back to the layer, so the layer must
 * outlive its handles.
 */
#include "tests/support/ScriptedCommandLayer.h"

#include <stdexcept>

#include "dwserver/commands/IAsyncResult.h"
#include "dwserver/commands/IZevraCommandResultNotify.h"
#include "dwserver/commands/ZevraCommandResult.h"
#include "dwserver/network/ZevraDevice.h"
#include "dwserver/protocol/ZevraDeviceCommandTemplate.h"

namespace Zevra {

class ScriptedCommandLayer::Handle : public IAsyncResult {
public:
    explicit Handle(ScriptedCommandLayer& layer) : layer_(layer) {}
    bool Complete() override { return complete_; }
    // One turn ends every queued command: a wait never needs a second.
    void Wait() override
    {
        // A wait runs a whole Update, so it also ends every other queued command, not only this
        // one.
        if (!complete_) layer_.Update();
        if (!complete_) throw std::logic_error("scripted command did not end");
    }
    void End() { complete_ = true; }

private:
    ScriptedCommandLayer& layer_;
    bool complete_ = false;
};

void FakeLinkMemory::Set(int index, int flags, int address, int group, int data1, int data2, int data3)
{
    // at() throws std::out_of_range for an index past the memory's size; the arguments give
    // address before group, unlike the order of Record's fields.
    records.at(index) = Record{flags, group, address, data1, data2, data3};
}

FakeLinkMemory& ScriptedCommandLayer::Memory(int address, int size)
{
    auto it = memories_.find(address);
    // The size counts only on first use; later calls return the existing memory whatever size they
    // pass.
    if (it == memories_.end()) it = memories_.emplace(address, FakeLinkMemory(size)).first;
    return it->second;
}

void ScriptedCommandLayer::Answer(int address, const std::string& command, const ZevraPropertyList& output)
{
    answers_[{address, command}] = output;
}

void ScriptedCommandLayer::Fail(int address, const std::string& command) { failing_.insert({address, command}); }

std::vector<std::string> ScriptedCommandLayer::Commands(int address) const
{
    std::vector<std::string> names;
    for (const auto& call : calls)
        if (address == CONSTANT_AnyDevice || call.address == address) names.push_back(call.command);
    return names;
}

int ScriptedCommandLayer::CountOf(const std::string& command, int address) const
{
    int count = 0;
    for (const auto& call : calls)
        if (call.command == command && (address == CONSTANT_AnyDevice || call.address == address)) ++count;
    return count;
}

const ScriptedCommandLayer::Call* ScriptedCommandLayer::LastSent(int address, const std::string& command) const
{
    // Scans from the newest call; the pointer is into calls, so it holds only until the next
    // Enqueue adds to that vector.
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->address == address && it->command == command) return &*it;
    return nullptr;
}

std::shared_ptr<IAsyncResult> ScriptedCommandLayer::Enqueue(ZevraDevice& device, const ZevraDeviceCommandTemplate& command,
                                                            const ZevraPropertyList& input, IZevraCommandResultNotify& notify)
{
    calls.push_back(Call{device.Address(), command.Name(), input});
    auto handle = std::make_shared<Handle>(*this);
    // Instance numbers start at 1 and rise with each Enqueue; the Pending keeps its own copy of
    // the call.
    pending_.push_back(Pending{&device, calls.back(), ++instance_, &notify, handle});
    return handle;
}

void ScriptedCommandLayer::Update()
{
    ++updates;
    while (!pending_.empty()) {
        // The entry is copied and popped before End, so commands sent from within an ending join
        // the back of the queue and end in this same loop.
        const Pending next = pending_.front();
        pending_.pop_front();
        End(next);
    }
}

void ScriptedCommandLayer::OnRemove(ZevraDevice& device)
{
    removed.push_back(device.Address());
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->device == &device) {
            // The removed device's handles complete, but neither the device nor the notifier hears
            // of these commands.
            it->handle->End();
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
}

void ScriptedCommandLayer::End(const Pending& command)
{
    ZevraDevice& device = *command.device;
    command.handle->End();
    if (Fails(command.call)) {
        ZevraCommandResult result(command.call.command, command.instance, device, ZevraPropertyListArray::Null(),
                                  ZevraPropertyList::Null());
        device.OnCommandFailed(result);
        command.notify->OnCommandFailed(result);
        return;
    }
    ZevraPropertyList output;
    ZevraPropertyListArray messages;
    Run(command.call, output, messages);
    // As the processor does with a reply: the device keeps the facts it carries.
    device.Properties().CopyFrom(output, true, "Device.*");
    ZevraCommandResult result(command.call.command, command.instance, device, messages, output);
    device.OnCommandComplete(result);
    command.notify->OnCommandComplete(result);
}

bool ScriptedCommandLayer::Fails(const Call& call) const
{
    if (fail && fail(call)) return true;
    return failing_.count({call.address, call.command}) || failing_.count({CONSTANT_AnyDevice, call.command});
}

void ScriptedCommandLayer::Run(const Call& call, ZevraPropertyList& output, ZevraPropertyListArray& messages)
{
    // An answer for the exact address beats one for CONSTANT_AnyDevice, and any answer replaces
    // the link memory entirely.
    for (const int key : {call.address, static_cast<int>(CONSTANT_AnyDevice)}) {
        const auto it = answers_.find({key, call.command});
        if (it != answers_.end()) {
            output.CopyFrom(it->second, true, std::string());
            return;
        }
    }
    const auto found = memories_.find(call.address);
    if (found == memories_.end()) return;
    FakeLinkMemory& memory = found->second;
    if (call.command == "GetLinkDelta") {
        output.Value("LinkDelta", memory.delta);
    } else if (call.command == "ReadLinks") {
        // Up to and including the first record never used; an all-zero record after a full table.
        for (size_t i = 0; i <= memory.records.size(); ++i) {
            // For a memory of 2 records that both have flag 0x02 set, three messages go out and
            // the last is all zero; if record 0 lacks 0x02, only one message goes out.
            const FakeLinkMemory::Record record = i < memory.records.size() ? memory.records[i] : FakeLinkMemory::Record();
            ZevraPropertyList& entry = messages.Next();
            entry.Value("LinkRecordFlags", record.flags);
            entry.Value("LinkGroup", record.group);
            entry.Value("LinkAddress", record.address);
            entry.Value("LinkData1", record.data1);
            entry.Value("LinkData2", record.data2);
            entry.Value("LinkData3", record.data3);
            if ((record.flags & 0x02) == 0) break;
        }
    } else if (call.command == "WriteLink") {
        const ZevraPropertyList& in = call.input;
        // LinkType 1 gives flags 0xE2 and anything else gives 0xA2; both keep bit 0x02, so a later
        // ReadLinks reads on past the written record.
        memory.Set(in.Value("LinkIndex"), in.Value("LinkType") == 1 ? 0xE2 : 0xA2, in.Value("LinkAddress"),
                   in.Value("LinkGroup"), in.Value("LinkData1"), in.Value("LinkData2"), in.Value("LinkData3"));
        // Changed steps the delta, for example from 5 to 6, and 0xFF wraps to 1 rather than 0.
        memory.Changed();
    } else if (call.command == "ClearLink") {
        // A cleared record keeps flag 0x02, so ReadLinks goes on past it instead of stopping
        // there.
        memory.Set(call.input.Value("LinkIndex"), 0x02, 0, 0, 0, 0, 0);
        memory.Changed();
    }
}

}
