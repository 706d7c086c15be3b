#pragma once
// The "zevra/device" rule trigger: a rule runs when a device reports a state change
// ("On", "Off", "FastOn", "FastOff", "Dim", "Brighten") through one of the cleanup
// messages of the protocol definition.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dwserver/host/HandlerBase.h"

namespace Zevra {
class IZevraNetwork;
class ZevraMessageResult;
}

// Used on the service loop thread only.
class ZevraDeviceTrigger : public TriggerBase, public std::enable_shared_from_this<ZevraDeviceTrigger> {
public:
    // Hands a job to the service loop, to run there on a fiber of its own.
    using Post = std::function<void(std::function<void()>)>;

    // Borrows the network, which outlives it. Rules run through post: a message is
    // delivered inside the network's turn, where no device command can be waited for.
    ZevraDeviceTrigger(Zevra::IZevraNetwork& network, Post post);

    const char* Key() override { return "zevra/device"; }
    // Empties the watch table; rules that a message already handed over do not run.
    void Close() override;
    // True when an entry was removed.
    bool Disable(json_object_node& rule, json_object_node& trigger) override;
    bool Enable(json_object_node& rule, json_object_node& trigger) override;
    // "error" 7: "device" or "state" missing; 5: no address, or a state not in the
    // list (exact case); 6: no such device.
    bool Validate(json_object_node& trigger) override;

    // Every message the network reports: the rules watching that device for the
    // state the message reports run, in table order.
    void OnMessage(Zevra::ZevraMessageResult& result);

    // True when a message of that name reports the state; the state is compared
    // without regard to case, the message name exactly.
    static bool MatchMessageState(const std::string& state, const std::string& message);
    // The message names that report states: receive templates the protocol definition must have.
    static const std::vector<std::string>& StateMessages();

private:
    struct Watch {
        int ruleId;
        std::string state;
    };

    // The trigger's address in lenient form; false when there is none.
    static bool TriggerAddress(const json_object_node& trigger, int& address);

    Zevra::IZevraNetwork& network_;
    Post post_;
    std::multimap<int, Watch> watches_;  // by device address, in insertion order
    bool closed_ = false;
};
