#pragma once
// The control API's requests, answered from the simulator's state. Runs on the
// thread that owns the simulator; the HTTP side only carries requests here.
#include <set>
#include <string>

#include "common/iless.h"
#include "sim/ModemSimulator.h"

namespace trxsim {

struct ControlReply {
    int status = 200;
    std::string body;  // JSON
};

class ControlApi {
public:
    explicit ControlApi(ModemSimulator& simulator) : simulator_(simulator) {}

    ControlReply Handle(const std::string& method, const std::string& path, const ParameterMap& parameters);

private:
    ControlReply Devices(const ParameterMap& parameters);
    ControlReply Device(const ParameterMap& parameters);
    ControlReply Press(const ParameterMap& parameters);
    ControlReply Link(const ParameterMap& parameters);
    ControlReply Thermostat(const ParameterMap& parameters);
    ControlReply ModemEvent(const ParameterMap& parameters);
    ControlReply AddFault(const ParameterMap& parameters);
    ControlReply ClearFaults(const ParameterMap& parameters);
    ControlReply Faults(const ParameterMap& parameters);

    ModemSimulator& simulator_;
};

}  // namespace trxsim
