#pragma once
// A command's name and the input property keys it needs, as a device lists them.
#include <string>

namespace Zevra {

class ZevraDeviceCommandInfo {
public:
    ZevraDeviceCommandInfo(const std::string& command, const std::string& input) : command_(command), input_(input) {}

    const std::string& Command() const { return command_; }
    const std::string& Input() const { return input_; }

private:
    std::string command_;
    std::string input_;
};

}
