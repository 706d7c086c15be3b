#pragma once
// Stands in for the command queue and the modem link, so devices, the network and
// the services above them run without a modem. Like the real queue, a command ends
// on a later turn: at the next Update, or when its caller waits for it. It ends as
// the test scripted it: failed on the line, with the outputs given for it, from the
// device's link memory (link commands read and write it like a real device's), or
// else with no outputs. What was sent is recorded.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dwserver/network/IZevraCommandLayer.h"
#include "dwserver/protocol/ZevraPropertyList.h"
#include "dwserver/protocol/ZevraPropertyListArray.h"

namespace Zevra {

// The table inside one device, as its memory holds it.
struct FakeLinkMemory {
    struct Record {
        int flags = 0, group = 0, address = 0, data1 = 0, data2 = 0, data3 = 0;
        bool operator==(const Record& o) const
        {
            return flags == o.flags && group == o.group && address == o.address && data1 == o.data1 && data2 == o.data2 &&
                   data3 == o.data3;
        }
    };

    explicit FakeLinkMemory(int size = 0) : records(size) {}
    void Set(int index, int flags, int address, int group, int data1, int data2, int data3);
    void Changed() { delta = delta == 0xFF ? 1 : delta + 1; }

    std::vector<Record> records;
    int delta = 1;
};

class ScriptedCommandLayer : public IZevraCommandLayer {
public:
    // Stands for every device in Answer, Fail, Commands and CountOf.
    static constexpr int CONSTANT_AnyDevice = -1;

    struct Call {
        int address;
        std::string command;
        ZevraPropertyList input;
    };

    // There is no modem: connecting gives the modem answer the test set in trx.
    ZevraPropertyList Open(const std::string&) override { return trx; }
    void Close() override {}
    std::shared_ptr<IAsyncResult> Enqueue(ZevraDevice& device, const ZevraDeviceCommandTemplate& command,
                                          const ZevraPropertyList& input, IZevraCommandResultNotify& notify) override;
    // Ends every command sent so far, and those their endings send.
    void Update() override;
    // Drops the device's commands that have not ended and records the removal.
    void OnRemove(ZevraDevice& device) override;
    bool LinkUp() const override { return linkUp; }

    // The device's memory, made with the given size on first use; link commands to a
    // device without one end like any unscripted command.
    FakeLinkMemory& Memory(int address, int size = 0);
    // The outputs of a command, for one device or CONSTANT_AnyDevice; they take
    // precedence over the link memory.
    void Answer(int address, const std::string& command, const ZevraPropertyList& output);
    // The command fails on the line (as with a device that does not answer), for one
    // device or CONSTANT_AnyDevice, whatever else was scripted for it.
    void Fail(int address, const std::string& command);
    // The modem's answer at connection ("FromAddress", "DevCat", "SubCat", "FirmwareVersion").
    ZevraPropertyList trx;
    // Further calls to fail: answers true for a call that is to fail on the line.
    std::function<bool(const Call&)> fail;

    // Names of the commands sent, in order; to one device unless CONSTANT_AnyDevice.
    std::vector<std::string> Commands(int address = CONSTANT_AnyDevice) const;
    int CountOf(const std::string& command, int address = CONSTANT_AnyDevice) const;
    // The last such command sent to the device; null if there was none.
    const Call* LastSent(int address, const std::string& command) const;

    std::vector<Call> calls;
    bool linkUp = true;  // false: as with a lost modem port (commands still end as scripted)
    std::vector<int> removed;
    int updates = 0;  // turns taken

private:
    class Handle;
    struct Pending {
        ZevraDevice* device;
        Call call;
        int instance;
        IZevraCommandResultNotify* notify;
        std::shared_ptr<Handle> handle;
    };

    void End(const Pending& command);
    bool Fails(const Call& call) const;
    // The outputs and messages of a command that does not fail.
    void Run(const Call& call, ZevraPropertyList& output, ZevraPropertyListArray& messages);

    std::map<int, FakeLinkMemory> memories_;
    std::map<std::pair<int, std::string>, ZevraPropertyList> answers_;
    std::set<std::pair<int, std::string>> failing_;
    std::deque<Pending> pending_;
    int instance_ = 0;
};

}
