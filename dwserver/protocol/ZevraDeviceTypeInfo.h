#pragma once
// What a device keeps after it was matched to a device type: the type's name,
// identity, properties, commands, behaviors and group count.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/iless.h"
#include "dwserver/protocol/ZevraDeviceCommandInfo.h"
#include "dwserver/protocol/ZevraDeviceCommandTemplate.h"
#include "dwserver/protocol/ZevraDeviceIdentity.h"
#include "dwserver/protocol/ZevraPropertyList.h"

namespace Zevra {

struct ZevraDeviceTypeInfo {
    using Commands = std::map<std::string, std::shared_ptr<const ZevraDeviceCommandTemplate>, iless>;

    std::string name;  // empty: not matched
    ZevraDeviceIdentity identity;
    ZevraPropertyList properties;
    Commands commands;
    std::vector<ZevraDeviceCommandInfo> commandInfos;  // name and input of each command, in the order of commands
    NameSet behaviors;
    int groups = 1;

    bool Empty() const { return name.empty(); }
    void Clear() { *this = ZevraDeviceTypeInfo(); }
};

}
