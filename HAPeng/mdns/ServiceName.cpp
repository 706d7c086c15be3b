#include "HAPeng/mdns/ServiceName.h"

namespace hapmdns {

std::string ServiceName::alternative(const std::string& name)
{
    std::string base = name;
    unsigned long number = 1;
    const size_t mark = name.rfind(" #");
    if (mark != std::string::npos && mark + 2 < name.size() && name[mark + 2] != '0' &&
        name.size() - mark - 2 <= 9 && name.find_first_not_of("0123456789", mark + 2) == std::string::npos) {
        base = name.substr(0, mark);
        number = std::stoul(name.substr(mark + 2));
    }
    const std::string suffix = " #" + std::to_string(number + 1);
    if (base.size() + suffix.size() > kMaxLength) {
        base.resize(kMaxLength - suffix.size());
        // Never leave half of a UTF-8 character behind.
        size_t start = base.size();
        while (start > 0 && (static_cast<unsigned char>(base[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0) {
            const auto lead = static_cast<unsigned char>(base[start - 1]);
            const size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (base.size() - (start - 1) < needed)
                base.resize(start - 1);
        }
    }
    return base + suffix;
}

}  // namespace hapmdns
