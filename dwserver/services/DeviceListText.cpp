#include "dwserver/services/DeviceListText.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Exception.h"
#include "common/json/json_writer.h"
#include "dwserver/network/IZevraDeviceList.h"
#include "dwserver/protocol/ZevraUtilities.h"

using namespace Zevra;

namespace {
const int CONSTANT_MaxIndent = 32;
const std::string indentSource(CONSTANT_MaxIndent, '\t');

// Called for every device on every list request, so appended into the one buffer
// that holds all lines.
void AppendDeviceLine(std::string& text, const IZevraDevice& device, const std::string& link = std::string())
{
    text.append("{ \"location\": \"");
    json_append_escaped(text, device.Location());
    text.append("\", \"name\": \"");
    json_append_escaped(text, device.Name());
    text.append("\", \"device\": \"");
    ZevraUtilities::AppendAddress(text, device.Address());
    text.append("\", \"deviceType\": \"");
    json_append_escaped(text, device.DeviceTypeName());
    text.push_back('"');
    if (!link.empty()) {
        text.append(", \"link\": \"");
        json_append_escaped(text, link);
        text.push_back('"');
    }
    text.append(" }");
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
    const std::string outer = Indent(level);
    const std::string inner = Indent(level + 1);
    std::string text = outer + "[\n";
    if (!list.Empty()) {
        // The lines go into one buffer and are sorted as views into it: no string per device.
        std::string lines;
        lines.reserve(static_cast<std::size_t>(list.Count()) * 112);
        std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset and length in lines
        spans.reserve(static_cast<std::size_t>(list.Count()));
        auto add = [&](const IZevraDevice& device, const std::string& link) {
            const std::size_t start = lines.size();
            AppendDeviceLine(lines, device, link);
            spans.emplace_back(start, lines.size() - start);
        };
        const IZevraDevice* trx = FindTrx(list);
        if (trx) add(*trx, trxLink);
        list.ForEach([&](const IZevraDevice& device) {
            if (&device != trx && !device.Removing()) add(device, std::string());
        });
        const std::string_view all(lines);
        std::sort(spans.begin(), spans.end(), [&](const auto& a, const auto& b) {
            return all.substr(a.first, a.second) < all.substr(b.first, b.second);
        });
        text.reserve(text.size() + lines.size() + spans.size() * (inner.size() + 2) + outer.size() + 2);
        for (std::size_t i = 0; i < spans.size(); ++i) {
            text.append(inner).append(lines, spans[i].first, spans[i].second);
            text.append(i + 1 < spans.size() ? ",\n" : "\n");
        }
    }
    text.append(outer).append("]\n");
    output.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}
