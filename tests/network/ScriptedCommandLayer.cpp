/*
 * Stands in for the modem's command queue: Enqueue records each call, works out a reply at once
 * and delivers it to the device and the notifier before returning. A reply comes first from
 * answers set by Answer, looked up for the device's address and then for address 0. Failing that,
 * link commands read and change the FakeLinkMemory made by Memory, and other commands succeed with
 * an empty output. The fail predicate can turn any recorded call into a failure.
 */
#include "tests/network/ScriptedCommandLayer.h"

#include "dwserver/commands/IAsyncResult.h"
#include "dwserver/commands/IZevraCommandResultNotify.h"
#include "dwserver/commands/ZevraCommandResult.h"
#include "dwserver/network/ZevraDevice.h"
#include "dwserver/protocol/ZevraDeviceCommandTemplate.h"
#include "dwserver/protocol/ZevraPropertyListArray.h"

namespace Zevra {

namespace {
class Done : public IAsyncResult {
public:
    bool Complete() override { return true; }
    void Wait() override {}
};
}

// Uses at, so an index outside the table throws std::out_of_range instead of growing it; a table
// first made with size 0 takes no writes.
void FakeLinkMemory::Set(int index, int flags, int address, int group, int data1, int data2, int data3)
{
    records.at(index) = Record{flags, group, address, data1, data2, data3};
}

// The size counts only on first use; later calls return the existing table whatever size they
// pass.
FakeLinkMemory& ScriptedCommandLayer::Memory(int address, int size)
{
    auto it = memories_.find(address);
    if (it == memories_.end()) it = memories_.emplace(address, FakeLinkMemory(size)).first;
    return it->second;
}

void ScriptedCommandLayer::Answer(int address, const std::string& command, const ZevraPropertyList& output)
{
    answers_[{address, command}] = output;
}

std::vector<std::string> ScriptedCommandLayer::Commands(int address) const
{
    std::vector<std::string> names;
    for (const auto& call : calls)
        if (address == -1 || call.address == address) names.push_back(call.command);
    return names;
}

int ScriptedCommandLayer::CountOf(const std::string& command, int address) const
{
    int count = 0;
    for (const auto& call : calls)
        if (call.command == command && (address == -1 || call.address == address)) ++count;
    return count;
}

std::shared_ptr<IAsyncResult> ScriptedCommandLayer::Enqueue(ZevraDevice& device, const ZevraDeviceCommandTemplate& command,
                                                            const ZevraPropertyList& input, IZevraCommandResultNotify& notify)
{
    // Recorded before the fail check, so failed commands still show in Commands and CountOf.
    calls.push_back(Call{device.Address(), command.Name(), input});
    // A copy, not a reference: a callback below that enqueues another command can grow calls and
    // move its elements.
    const Call call = calls.back();
    // The 1-based position of this call in calls, e.g. 3 for the third command sent.
    const int instance = static_cast<int>(calls.size());
    ZevraPropertyList output;
    ZevraPropertyListArray messages;
    if ((fail && fail(call)) || !Run(device, call, output, messages)) {
        ZevraCommandResult result(call.command, instance, device, ZevraPropertyListArray::Null(), ZevraPropertyList::Null());
        device.OnCommandFailed(result);
        notify.OnCommandFailed(result);
    } else {
        // Replies store the device facts they carry, as the real processor does.
        ZevraPropertyList facts;
        // Only keys matching Device.* reach the device's properties; other output keys stay in the
        // result.
        facts.CopyFrom(output, true, "Device.*");
        device.Properties().CopyFrom(facts, true, std::string());
        ZevraCommandResult result(call.command, instance, device, messages, output);
        device.OnCommandComplete(result);
        notify.OnCommandComplete(result);
    }
    return std::make_shared<Done>();
}

bool ScriptedCommandLayer::Run(ZevraDevice& device, const Call& call, ZevraPropertyList& output,
                               ZevraPropertyListArray& messages)
{
    const int address = device.Address();
    for (const int key : {address, 0}) {
        const auto it = answers_.find({key, call.command});
        if (it != answers_.end()) {
            output.CopyFrom(it->second, true, std::string());
            return true;
        }
    }
    // Without a memory the link commands fail, and every other unanswered command succeeds with an
    // empty output.
    if (!memories_.count(address)) return call.command != "ReadLinks" && call.command != "WriteLink" &&
                                              call.command != "ClearLink" && call.command != "GetLinkDelta";
    FakeLinkMemory& memory = memories_.at(address);
    if (call.command == "GetLinkDelta") {
        output.Value("LinkDelta", memory.delta);
    } else if (call.command == "ReadLinks") {
        // Up to and including the first record never used; an all-zero record after a full table.
        for (size_t i = 0; i <= memory.records.size(); ++i) {
            const FakeLinkMemory::Record record = i < memory.records.size() ? memory.records[i] : FakeLinkMemory::Record();
            ZevraPropertyList& entry = messages.Next();
            entry.Value("LinkRecordFlags", record.flags);
            entry.Value("LinkGroup", record.group);
            entry.Value("LinkAddress", record.address);
            entry.Value("LinkData1", record.data1);
            entry.Value("LinkData2", record.data2);
            entry.Value("LinkData3", record.data3);
            // A record with bit 0x02 clear ends the read; a two-record table with the bit set in
            // both gives three messages, the last all zero.
            if ((record.flags & 0x02) == 0) break;
        }
    } else if (call.command == "WriteLink") {
        const ZevraPropertyList& in = call.input;
        // LinkType 1 stores flags 0xE2, any other value 0xA2.
        memory.Set(in.Value("LinkIndex"), in.Value("LinkType") == 1 ? 0xE2 : 0xA2, in.Value("LinkAddress"),
                   in.Value("LinkGroup"), in.Value("LinkData1"), in.Value("LinkData2"), in.Value("LinkData3"));
        // Moves delta on by one, wrapping from 0xFF to 1 so it never reaches 0.
        memory.Changed();
    } else if (call.command == "ClearLink") {
        // The cleared record keeps bit 0x02, so a later ReadLinks goes on past it instead of
        // stopping there.
        memory.Set(call.input.Value("LinkIndex"), 0x02, 0, 0, 0, 0, 0);
        memory.Changed();
    }
    return true;
}

}
