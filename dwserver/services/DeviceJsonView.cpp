#include "dwserver/services/DeviceJsonView.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/Utilities.h"
#include "common/json/json_writer.h"
#include "dwserver/services/CommandListTexts.h"
#include "dwserver/network/IZevraDevice.h"
#include "dwserver/protocol/ZevraEnums.h"
#include "dwserver/protocol/ZevraUtilities.h"

using namespace Zevra;

namespace {
const std::string devicePrefix = "Device.";

bool HasDevicePrefix(const std::string& name) { return name.compare(0, devicePrefix.size(), devicePrefix) == 0; }

// The blanks that separate the words of a command or input list.
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// Written as it stands in a JSON string.
inline bool IsPlain(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

// Members are written in the order a JSON object keeps them (by name, bytewise).
class CompactText {
public:
    CompactText(std::string& out, CommandListTexts& texts) : out_(out), texts_(texts) {}

    void Device(const IZevraDevice& device)
    {
        const std::string type = device.DeviceTypeName();
        out_.push_back('{');
        if (type.empty()) {
            Member("device", true);
            Address(device.Address());
            String("location", device.Location());
            String("name", device.Name());
            out_.push_back('}');
            return;
        }
        const ZevraDeviceIdentity& identity = device.Identity();
        Member("commands", true);
        Commands(device);
        Number("devCat", identity.DevCat());
        Member("device");
        Address(device.Address());
        String("deviceType", type);
        Number("firmwareVersion", identity.FirmwareVersion());
        Member("links");
        Links(device);
        String("location", device.Location());
        String("name", device.Name());
        Member("properties");
        Properties(device);
        Bool("removing", device.Removing());
        String("sku", identity.Sku());
        Number("subCat", identity.SubCat());
        out_.push_back('}');
    }

private:
    // One append per member name: a house's reply has some fifteen thousand of them.
    template <std::size_t N>
    void Member(const char (&name)[N], bool first = false)
    {
        char text[N + 3];
        std::size_t length = 0;
        if (!first) text[length++] = ',';
        text[length++] = '"';
        std::memcpy(text + length, name, N - 1);
        length += N - 1;
        text[length++] = '"';
        text[length++] = ':';
        out_.append(text, length);
    }
    void Quoted(const std::string& text)
    {
        out_.push_back('"');
        json_append_escaped(out_, text);
        out_.push_back('"');
    }
    template <std::size_t N>
    void String(const char (&name)[N], const std::string& text, bool first = false)
    {
        Member(name, first);
        Quoted(text);
    }
    template <std::size_t N>
    void Number(const char (&name)[N], long long value, bool first = false)
    {
        Member(name, first);
        AppendNumber(value);
    }
    template <std::size_t N>
    void Bool(const char (&name)[N], bool value, bool first = false)
    {
        Member(name, first);
        if (value)
            out_.append("true", 4);
        else
            out_.append("false", 5);
    }
    void Address(int address)
    {
        out_.push_back('"');
        ZevraUtilities::AppendAddress(out_, address);
        out_.push_back('"');
    }

    // Most of a house's description is the command lists, and devices of one type
    // list the same commands: a list is written once and kept (devices of one
    // identity share theirs, so within a reply it is found by address).
    void Commands(const IZevraDevice& device)
    {
        const std::vector<ZevraDeviceCommandInfo>& infos = device.CommandInfos();
        for (const WrittenCommands& written : written_) {
            if (written.infos == &infos) {
                out_.append(*written.text);
                return;
            }
        }
        // A name with a blank in it is split by the command list and looked up in parts;
        // only such an odd definition takes the look-up path.
        if (!std::all_of(infos.begin(), infos.end(), [](const ZevraDeviceCommandInfo& info) { return info.IsWord(); })) {
            CommandsByName(device);
            return;
        }
        CommandListTexts::Text text =
            texts_.Find(infos, [this, &infos](std::string& into) { CompactText(into, texts_).CommandsOf(infos); });
        out_.append(*text);
        if (written_.size() < CONSTANT_KeptCommandLists) written_.push_back({&infos, std::move(text)});
    }

    void CommandsOf(const std::vector<ZevraDeviceCommandInfo>& infos)
    {
        out_.push_back('[');
        bool first = true;
        for (const ZevraDeviceCommandInfo& info : infos) {
            if (HasDevicePrefix(info.Command())) continue;
            if (!first) out_.push_back(',');
            first = false;
            Command(info);
        }
        out_.push_back(']');
    }

    void CommandsByName(const IZevraDevice& device)
    {
        out_.push_back('[');
        bool first = true;
        std::vector<std::string> names;
        Utilities::Split(device.Commands(), names);
        for (const std::string& name : names) {
            const ZevraDeviceCommandInfo& info = device.CommandInfo(name);
            if (HasDevicePrefix(info.Command())) continue;
            if (!first) out_.push_back(',');
            first = false;
            Command(info);
        }
        out_.push_back(']');
    }

    void Command(const ZevraDeviceCommandInfo& info)
    {
        out_.push_back('{');
        String("name", info.Command(), true);
        const std::string& input = info.Input();
        bool any = false;
        std::size_t i = 0;
        while (i < input.size()) {
            while (i < input.size() && IsBlank(input[i])) ++i;
            const std::size_t start = i;
            while (i < input.size() && !IsBlank(input[i])) ++i;
            if (i == start) break;
            if (!any) {
                Member("parameters");
                out_.push_back('[');
                any = true;
            } else {
                out_.push_back(',');
            }
            QuotedPart(std::string_view(input).substr(start, i - start));
        }
        if (any) out_.push_back(']');
        out_.push_back('}');
    }

    // Input and property names are plain words; anything else goes through the escaping writer.
    void QuotedPart(std::string_view text)
    {
        if (std::all_of(text.begin(), text.end(), [](char c) { return IsPlain(c); })) {
            out_.push_back('"');
            out_.append(text.data(), text.size());
            out_.push_back('"');
        } else {
            Quoted(std::string(text));
        }
    }

    void Links(const IZevraDevice& device)
    {
        const IZevraDeviceLinkRecordset& links = device.Links();
        out_.push_back('{');
        Number("delta", links.LinkDelta(), true);
        Bool("pending", links.Pending());
        Member("records");
        out_.push_back('[');
        for (int i = 0; i < links.Count(); ++i) {
            const ZevraDeviceLinkRecord& record = links.At(i);
            if (i > 0) out_.push_back(',');
            out_.push_back('{');
            Number("data1", record.Data1(), true);
            Number("data2", record.Data2());
            Number("data3", record.Data3());
            Member("device");
            Address(record.Address());
            Number("group", record.Group());
            Bool("pending", record.Pending());
            String("type", ZevraDeviceLinkTypeEnumConverter.ToString(record.LinkType()));
            out_.push_back('}');
        }
        out_.append("]}");
    }

    void Properties(const IZevraDevice& device)
    {
        // "Device.X" is shown as "X": the later of two equal names wins, and the
        // order is that of the shown names (bytewise).
        shown_.clear();
        for (const auto& item : device.Properties().AllItems()) {
            std::string_view name = item.first;
            if (HasDevicePrefix(item.first)) name.remove_prefix(devicePrefix.size());
            shown_.push_back({name, shown_.size(), item.second.value});
        }
        std::sort(shown_.begin(), shown_.end(), [](const Shown& a, const Shown& b) {
            return a.name != b.name ? a.name < b.name : a.order < b.order;
        });
        out_.push_back('{');
        bool first = true;
        for (std::size_t i = 0; i < shown_.size(); ++i) {
            if (i + 1 < shown_.size() && shown_[i + 1].name == shown_[i].name) continue;
            if (!first) out_.push_back(',');
            first = false;
            QuotedPart(shown_[i].name);
            out_.push_back(':');
            AppendNumber(shown_[i].value);
        }
        out_.push_back('}');
    }

    void AppendNumber(long long value)
    {
        char text[24];
        const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
        out_.append(text, static_cast<std::size_t>(result.ptr - text));
    }

    struct Shown {
        std::string_view name;
        std::size_t order;
        int value;
    };

    struct WrittenCommands {
        const std::vector<ZevraDeviceCommandInfo>* infos;  // the device's own, alive while the reply is written
        CommandListTexts::Text text;
    };
    // A house has a few device types; a list that is none of the first few is just written.
    static const std::size_t CONSTANT_KeptCommandLists = 16;

    std::string& out_;
    CommandListTexts& texts_;
    std::vector<Shown> shown_;  // kept from device to device: a house is written with one
    std::vector<WrittenCommands> written_;
};
}

namespace JsonHelper {

json_node_ptr GetDevice(const IZevraDevice& device)
{
    json_object_ptr object = json_create_object();
    object->set_string("device", ZevraUtilities::FormatAddress(device.Address()));
    object->set_string("name", device.Name());
    object->set_string("location", device.Location());
    const std::string type = device.DeviceTypeName();
    if (type.empty()) return object;

    const ZevraDeviceIdentity& identity = device.Identity();
    object->set_string("deviceType", type);
    object->set_number("devCat", identity.DevCat());
    object->set_number("subCat", identity.SubCat());
    object->set_number("firmwareVersion", identity.FirmwareVersion());
    object->set_string("sku", identity.Sku());
    object->set_bool("removing", device.Removing());
    object->insert_node("properties", GetDeviceProperties(device));
    object->insert_node("commands", GetDeviceCommands(device));
    object->insert_node("links", GetDeviceLinks(device));
    return object;
}

json_node_ptr GetDevices(const std::vector<const IZevraDevice*>& devices)
{
    json_array_ptr array = json_create_array();
    for (const IZevraDevice* device : devices) array->insert_node(GetDevice(*device));
    return array;
}

std::string GetDeviceText(const IZevraDevice& device)
{
    CommandListTexts texts;
    return GetDeviceText(device, texts);
}

std::string GetDeviceText(const IZevraDevice& device, CommandListTexts& texts)
{
    std::string text;
    CompactText(text, texts).Device(device);
    return text;
}

std::string GetDevicesText(const std::vector<const IZevraDevice*>& devices)
{
    CommandListTexts texts;
    return GetDevicesText(devices, texts);
}

std::string GetDevicesText(const std::vector<const IZevraDevice*>& devices, CommandListTexts& texts)
{
    std::string text;
    text.reserve(devices.size() * 1024);
    text.push_back('[');
    CompactText writer(text, texts);
    for (size_t i = 0; i < devices.size(); ++i) {
        if (i > 0) text.push_back(',');
        writer.Device(*devices[i]);
    }
    text.push_back(']');
    return text;
}

json_node_ptr GetDeviceProperties(const IZevraDevice& device)
{
    json_object_ptr object = json_create_object();
    for (const auto& item : device.Properties().AllItems()) {
        const std::string& name = item.first;
        object->set_number(HasDevicePrefix(name) ? name.substr(devicePrefix.size()) : name, item.second.value);
    }
    return object;
}

json_node_ptr GetDeviceCommands(const IZevraDevice& device)
{
    json_array_ptr array = json_create_array();
    std::vector<std::string> names;
    Utilities::Split(device.Commands(), names);
    for (const std::string& name : names) {
        const ZevraDeviceCommandInfo& info = device.CommandInfo(name);
        if (HasDevicePrefix(info.Command())) continue;
        json_object_node& command = array->insert_object();
        command.set_string("name", info.Command());
        std::vector<std::string> inputs;
        Utilities::Split(info.Input(), inputs);
        if (inputs.empty()) continue;
        json_array_node& parameters = command.insert_array("parameters");
        for (const std::string& input : inputs) parameters.insert_string(input);
    }
    return array;
}

json_node_ptr GetDeviceLinks(const IZevraDevice& device)
{
    const IZevraDeviceLinkRecordset& links = device.Links();
    json_object_ptr object = json_create_object();
    object->set_number("delta", links.LinkDelta());
    object->set_bool("pending", links.Pending());
    json_array_node& records = object->insert_array("records");
    for (int i = 0; i < links.Count(); ++i) {
        const ZevraDeviceLinkRecord& record = links.At(i);
        json_object_node& entry = records.insert_object();
        entry.set_string("type", ZevraDeviceLinkTypeEnumConverter.ToString(record.LinkType()));
        entry.set_string("device", ZevraUtilities::FormatAddress(record.Address()));
        entry.set_number("group", record.Group());
        entry.set_number("data1", record.Data1());
        entry.set_number("data2", record.Data2());
        entry.set_number("data3", record.Data3());
        entry.set_bool("pending", record.Pending());
    }
    return object;
}

}
