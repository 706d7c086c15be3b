#pragma once
#include <ostream>
#include <string>

#include "common/iless.h"

// The target of a registered REST command.
class INotifyRestCommand {
public:
    enum Method { Get = 0, Post = 1 };

    virtual ~INotifyRestCommand() = default;
    // True when the handler wrote its own reply into output; false asks the REST
    // service to write the parameter map back as the reply.
    virtual bool OnRestCommand(const std::string& command, ParameterMap& parameters, Method method,
                               std::ostream& output) = 0;
};
