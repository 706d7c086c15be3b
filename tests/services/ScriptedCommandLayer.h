#pragma once
// Stands in for the command queue and the modem link: every command a device sends
// ends at the next Update with the outputs the test scripted for it, or fails on the
// line when the test said so. What was sent is recorded.
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dwserver/network/IZevraCommandLayer.h"
#include "dwserver/protocol/ZevraPropertyList.h"
#include "dwserver/protocol/ZevraPropertyListArray.h"

namespace servicetest {

struct SentCommand {
    int address;
    std::string command;
    Zevra::ZevraPropertyList input;
};

class ScriptedCommandLayer : public Zevra::IZevraCommandLayer {
public:
    static constexpr int CONSTANT_AnyDevice = -1;

    // The outputs of the command, for one device or for every device.
    void Answer(int address, const std::string& command, const Zevra::ZevraPropertyList& output);
    // The command fails on the line (as with a device that does not answer).
    void Fail(int address, const std::string& command);

    std::shared_ptr<Zevra::IAsyncResult> Enqueue(Zevra::ZevraDevice& device, const Zevra::ZevraDeviceCommandTemplate& command,
                                                 const Zevra::ZevraPropertyList& input,
                                                 Zevra::IZevraCommandResultNotify& notify) override;
    void Update() override;
    void OnRemove(Zevra::ZevraDevice& device) override;

    // The names of the commands sent to one device, in order.
    std::vector<std::string> SentTo(int address) const;
    const SentCommand* LastSent(int address, const std::string& command) const;

    std::vector<SentCommand> sent;

private:
    struct Script {
        bool fails = false;
        Zevra::ZevraPropertyList output;
    };
    class Handle;
    struct Pending {
        Zevra::ZevraDevice* device;
        std::string command;
        Zevra::IZevraCommandResultNotify* notify;
        std::shared_ptr<Handle> handle;
    };

    const Script* Find(int address, const std::string& command) const;

    std::map<std::pair<int, std::string>, Script> scripts_;
    std::deque<Pending> pending_;
    int instance_ = 0;
};

}
