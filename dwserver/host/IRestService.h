#pragma once
#include <string>

#include "dwserver/host/INotifyRestCommand.h"

// The registry of REST commands.
class IRestService {
public:
    using Method = INotifyRestCommand::Method;

    virtual ~IRestService() = default;
    // An adminOnly command runs only for a request that carried administrator credentials.
    virtual void AddCommand(INotifyRestCommand* notify, const std::string& command, const std::string& parameterTemplate,
                            Method method, bool adminOnly) = 0;
    virtual void RemoveCommands(INotifyRestCommand* notify) = 0;
};
