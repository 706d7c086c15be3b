#pragma once
// A command layer that answers at once, from a script, instead of a modem: each
// device has a link memory that the link commands read and write like a real
// device's, other commands answer with fixed outputs, and any command can be made to
// fail.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dwserver/network/IZevraCommandLayer.h"
#include "dwserver/network/ZevraDevice.h"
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
    struct Call {
        int address;
        std::string command;
        ZevraPropertyList input;
    };

    std::shared_ptr<IAsyncResult> Enqueue(ZevraDevice& device, const ZevraDeviceCommandTemplate& command,
                                          const ZevraPropertyList& input, IZevraCommandResultNotify& notify) override;
    void Update() override { ++updates; }
    void OnRemove(ZevraDevice& device) override { removed.push_back(device.Address()); }

    // The device's memory, made with the given size on first use.
    FakeLinkMemory& Memory(int address, int size = 0);
    // Outputs of a command for one device (address 0: any device).
    void Answer(int address, const std::string& command, const ZevraPropertyList& output);
    // Names of the commands sent, in order; to one device when address is not -1.
    std::vector<std::string> Commands(int address = -1) const;
    int CountOf(const std::string& command, int address = -1) const;

    std::vector<Call> calls;
    std::vector<int> removed;
    int updates = 0;
    // Answers true for a call that is to fail on the line.
    std::function<bool(const Call&)> fail;

private:
    bool Run(ZevraDevice& device, const Call& call, ZevraPropertyList& output, ZevraPropertyListArray& messages);

    std::map<int, FakeLinkMemory> memories_;
    std::map<std::pair<int, std::string>, ZevraPropertyList> answers_;
};

}
