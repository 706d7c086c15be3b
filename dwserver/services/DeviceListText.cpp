#include "dwserver/services/DeviceListText.h"

#include <algorithm>
#include <vector>

#include <boost/format.hpp>

#include "common/Exception.h"
#include "dwserver/http/Javascript.h"
#include "dwserver/network/IZevraDeviceList.h"
#include "dwserver/protocol/ZevraUtilities.h"

using namespace Zevra;

namespace {
const int CONSTANT_MaxIndent = 32;
const std::string indentSource(CONSTANT_MaxIndent, '\t');

std::string DeviceLine(const IZevraDevice& device, const std::string& link = std::string())
{
    return (boost::format("{ \"location\": \"%s\", \"name\": \"%s\", \"device\": \"%s\", \"deviceType\": \"%s\"%s }") %
            Javascript::Escape(device.Location()) % Javascript::Escape(device.Name()) %
            ZevraUtilities::FormatAddress(device.Address()) % Javascript::Escape(device.DeviceTypeName()) %
            (link.empty() ? std::string() : ", \"link\": \"" + Javascript::Escape(link) + "\""))
        .str();
}

// A list loaded from the settings before the modem answered has no modem device yet.
const IZevraDevice* FindTrx(const IZevraDeviceList& list)
{
    try {
        return &list.TrxDevice();
    } catch (const InvalidOperationException&) {
        return nullptr;
    }
}
}

namespace JsonHelper {

std::string Indent(int level)
{
    if (level <= 0) return std::string();
    return indentSource.substr(0, std::min(level, CONSTANT_MaxIndent));
}

void WriteDeviceList(std::ostream& output, const IZevraDeviceList& list, int level, const std::string& trxLink)
{
    output << Indent(level) << "[\n";
    if (!list.Empty()) {
        std::vector<std::string> lines;
        const IZevraDevice* trx = FindTrx(list);
        if (trx) lines.push_back(DeviceLine(*trx, trxLink));
        for (int i = 0; i < list.Count(); ++i) {
            const IZevraDevice& device = list.At(i);
            if (&device == trx || device.Removing()) continue;
            lines.push_back(DeviceLine(device));
        }
        std::sort(lines.begin(), lines.end());
        for (std::size_t i = 0; i < lines.size(); ++i)
            output << Indent(level + 1) << lines[i] << (i + 1 < lines.size() ? ",\n" : "\n");
    }
    output << Indent(level) << "]\n";
}

}
