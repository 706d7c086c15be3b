#pragma once
// The names of the protocol definition that other parts of the hub look up, each
// with the kind of definition it must be.
#include <string>
#include <vector>

namespace Zevra {

struct RequiredName {
    enum Kind {
        SendTemplate,
        ReceiveTemplate,
        EchoTemplate,         // a receive template of response type Echo
        UnqualifiedCommand,   // a root device command without ranges or behavior
        DeviceCommand,        // any device command of that name
        TrxCommand,           // a command of the modem
        Field,
        Property              // produced or consumed somewhere in the definition
    };

    std::string name;
    Kind kind;
};

const std::vector<RequiredName>& RequiredNames();
const char* KindName(RequiredName::Kind kind);

}
