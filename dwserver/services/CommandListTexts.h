#pragma once
// The compact JSON of the command lists that device descriptions repeat, kept from one
// reply to the next: a house has a few device types, and writing a type's list costs
// more than the rest of its device's entry. A kept text is found by the list's
// contents, so a device that changes type, or a definition loaded anew, never gets a
// stale one. Used by one thread at a time (the service loop's handlers).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwserver/protocol/ZevraDeviceCommandInfo.h"

class CommandListTexts {
public:
    using Text = std::shared_ptr<const std::string>;
    using Writer = std::function<void(std::string&)>;

    // The text of infos; write makes it when none is kept.
    Text Find(const std::vector<Zevra::ZevraDeviceCommandInfo>& infos, const Writer& write);

private:
    struct Kept {
        std::vector<Zevra::ZevraDeviceCommandInfo> infos;
        Text text;
    };
    // More types than this in one house only costs their lists being written again.
    static const std::size_t CONSTANT_Kept = 32;

    std::vector<Kept> kept_;  // the most recently made last
};
