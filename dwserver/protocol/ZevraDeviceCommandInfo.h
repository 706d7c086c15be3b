#pragma once
// A command's name and the input property keys it needs, as a device lists them.
#include <algorithm>
#include <string>

namespace Zevra {

class ZevraDeviceCommandInfo {
public:
    ZevraDeviceCommandInfo(const std::string& command, const std::string& input)
        : command_(command),
          input_(input),
          word_(std::none_of(command_.begin(), command_.end(), [](char c) {
              return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
          }))
    {
    }

    const std::string& Command() const { return command_; }
    const std::string& Input() const { return input_; }
    // The name has no blank in it, so a blank-separated list of names gives it back
    // whole; known once here instead of at every reply that lists the commands.
    bool IsWord() const { return word_; }

    bool operator==(const ZevraDeviceCommandInfo& other) const
    {
        return command_ == other.command_ && input_ == other.input_;
    }

private:
    std::string command_;
    std::string input_;
    bool word_;
};

}
