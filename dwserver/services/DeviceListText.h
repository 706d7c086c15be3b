#pragma once
// The short device list of zevra/list, written directly as text: one line per device,
// sorted, so a client can show the list without a JSON parser of its own.
#include <ostream>
#include <string>

namespace Zevra {
class IZevraDeviceList;
}

namespace JsonHelper {

// level tab characters, at most 32; none for 0 or less.
std::string Indent(int level);

// The modem and every device not being removed, as
// { "location": ..., "name": ..., "device": ..., "deviceType": ... } lines in byte order.
// A non-empty trxLink ("up", "down") is added to the modem's line as "link".
void WriteDeviceList(std::ostream& output, const Zevra::IZevraDeviceList& list, int level,
                     const std::string& trxLink = std::string());

}
