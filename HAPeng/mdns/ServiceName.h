#pragma once
// The next name to try when another device announces ours: "Name" becomes
// "Name #2", "Name #2" becomes "Name #3", within the 63 bytes a DNS label holds.
#include <string>

namespace hapmdns {

class ServiceName {
public:
    static constexpr size_t kMaxLength = 63;
    static std::string alternative(const std::string& name);
};

}  // namespace hapmdns
