/*
 * Implements the device-state rule trigger. Enable and Disable keep a multimap from device address
 * to (rule id, state) watches. OnMessage matches each incoming device message against the watches
 * for that device through a fixed table of state names and the messages that mean each state.
 * Matching rule ids are then run later through the posted callback, and Close empties the table
 * and stops runs that are still pending.
 */
#include "dwserver/services/rulehandlers/ZevraDeviceTrigger.h"

#include <set>

#include "common/Exception.h"
#include "common/iless.h"
#include "common/json/json.h"
#include "dwserver/host/IRuleSite.h"
#include "dwserver/modem/IZevraNetworkDevice.h"
#include "dwserver/modem/ZevraMessageResult.h"
#include "dwserver/network/IZevraNetwork.h"
#include "dwserver/protocol/ZevraUtilities.h"
#include "dwserver/rules/RuleJson.h"

using namespace Zevra;

namespace {
struct StateMessagesOf {
    const char* state;
    std::vector<std::string> messages;
};

const std::vector<StateMessagesOf>& MatchTable()
{
    // One state can be reached by several messages, and one message can mean several states:
    // "FastOnCleanup" satisfies both "On" and "FastOn", and "IncrementEndCleanup" satisfies both
    // "Dim" and "Brighten".
    static const std::vector<StateMessagesOf> table = {
        {"On", {"OnCleanup", "FastOnCleanup"}},
        {"Off", {"OffCleanup", "FastOffCleanup"}},
        {"FastOn", {"FastOnCleanup"}},
        {"FastOff", {"FastOffCleanup"}},
        {"Dim", {"IncrementEndCleanup"}},
        {"Brighten", {"IncrementEndCleanup"}},
    };
    return table;
}

bool IsDeviceState(const std::string& state)
{
    // Exact case here, so Validate refuses "on" even though MatchMessageState would match it.
    for (const auto& entry : MatchTable())
        if (state == entry.state) return true;
    return false;
}

int RuleId(const json_object_node& rule) { return RuleJson::GetInteger(rule, "id"); }
}

ZevraDeviceTrigger::ZevraDeviceTrigger(IZevraNetwork& network, Post post) : network_(network), post_(std::move(post))
{
    // The trigger cannot run rules without the post callback, so an empty one is refused at
    // construction.
    if (!post_) throw ArgumentNullException("post");
}

bool ZevraDeviceTrigger::MatchMessageState(const std::string& state, const std::string& message)
{
    for (const auto& entry : MatchTable()) {
        // The state is compared ignoring case, but the message name must match exactly.
        if (!iequals(state, entry.state)) continue;
        for (const std::string& name : entry.messages)
            if (name == message) return true;
    }
    return false;
}

const std::vector<std::string>& ZevraDeviceTrigger::StateMessages()
{
    static const std::vector<std::string> names = [] {
        // The set removes duplicates and sorts the names, so the six table rows give five names in
        // alphabetical order.
        std::set<std::string> unique;
        for (const auto& entry : MatchTable()) unique.insert(entry.messages.begin(), entry.messages.end());
        return std::vector<std::string>(unique.begin(), unique.end());
    }();
    return names;
}

bool ZevraDeviceTrigger::TriggerAddress(const json_object_node& trigger, int& address)
{
    return ZevraUtilities::TryParseAddress(trigger.get_string("device"), address, false);
}

bool ZevraDeviceTrigger::Validate(json_object_node& trigger)
{
    int error = 0;
    int address = 0;
    // Only the first failing check sets the code: missing members 7, unparsable address 5, unknown
    // device 6, unknown state 5.
    if (!trigger.is_defined("device") || !trigger.is_defined("state")) error = 7;
    else if (!TriggerAddress(trigger, address)) error = 5;
    else if (!network_.Devices().ContainsDevice(address)) error = 6;
    else if (!IsDeviceState(trigger.get_string("state"))) error = 5;
    if (error == 0) return true;
    trigger.set_number("error", error);
    return false;
}

bool ZevraDeviceTrigger::Enable(json_object_node& rule, json_object_node& trigger)
{
    int address;
    if (!TriggerAddress(trigger, address)) return false;
    // Reopens after Close, so rules posted from now on run again.
    closed_ = false;
    const Watch watch{RuleId(rule), trigger.get_string("state")};
    auto range = watches_.equal_range(address);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.ruleId == watch.ruleId && it->second.state == watch.state) return true;
    watches_.emplace(address, watch);
    return true;
}

bool ZevraDeviceTrigger::Disable(json_object_node& rule, json_object_node& trigger)
{
    int address;
    if (!TriggerAddress(trigger, address)) return false;
    const int ruleId = RuleId(rule);
    const std::string& state = trigger.get_string("state");
    auto range = watches_.equal_range(address);
    // Removes only the first matching watch and returns at once, which also avoids using the
    // erased iterator. It returns false when no watch matched.
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.ruleId == ruleId && it->second.state == state) {
            watches_.erase(it);
            return true;
        }
    }
    return false;
}

void ZevraDeviceTrigger::Close()
{
    // Setting closed_ stops any posted run that has not yet started its next rule.
    watches_.clear();
    closed_ = true;
}

void ZevraDeviceTrigger::OnMessage(ZevraMessageResult& result)
{
    std::vector<int> rules;
    auto range = watches_.equal_range(result.Device().Address());
    // Rule ids are collected before posting, because running a rule can enable or disable triggers
    // and change watches_.
    for (auto it = range.first; it != range.second; ++it)
        if (MatchMessageState(it->second.state, result.Message())) rules.push_back(it->second.ruleId);
    if (rules.empty()) return;

    // The rules run after the turn that delivered the message, on a fiber that may
    // wait for device commands; a run re-enables triggers and so changes the table.
    std::weak_ptr<ZevraDeviceTrigger> weak = weak_from_this();
    post_([weak, rules] {
        for (int id : rules) {
            const std::shared_ptr<ZevraDeviceTrigger> self = weak.lock();
            // The weak pointer lets a trigger that has been destroyed skip the run. Checking
            // before each rule means a Close during an earlier rule stops the rest.
            if (!self || self->closed_) return;
            self->RuleSite().RunRule(id);
        }
    });
}
