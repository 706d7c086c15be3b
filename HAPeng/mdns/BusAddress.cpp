#include "HAPeng/mdns/BusAddress.h"

#include <cctype>

namespace hapmdns {

namespace {
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Address values escape bytes as %XX; a broken escape makes the entry unusable.
bool unescape(const std::string& in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        if (i + 2 >= in.size())
            return false;
        const int high = hexDigit(in[i + 1]);
        const int low = hexDigit(in[i + 2]);
        if (high < 0 || low < 0)
            return false;
        out += char(high * 16 + low);
        i += 2;
    }
    return true;
}
}  // namespace

std::vector<BusEndpoint> BusAddress::systemBus(const char* address)
{
    if (!address)
        return {{"/run/dbus/system_bus_socket", false}, {"/var/run/dbus/system_bus_socket", false}};
    std::vector<BusEndpoint> endpoints;
    const std::string text(address);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string entry = text.substr(start, end - start);
        start = end + 1;
        if (entry.compare(0, 5, "unix:") != 0)
            continue;
        size_t at = 5;
        while (at <= entry.size()) {
            size_t next = entry.find(',', at);
            if (next == std::string::npos)
                next = entry.size();
            const std::string pair = entry.substr(at, next - at);
            at = next + 1;
            const size_t equals = pair.find('=');
            if (equals == std::string::npos)
                continue;
            const std::string key = pair.substr(0, equals);
            std::string value;
            if ((key == "path" || key == "abstract") && unescape(pair.substr(equals + 1), value) && !value.empty())
                endpoints.push_back({value, key == "abstract"});
        }
    }
    return endpoints;
}

}  // namespace hapmdns
