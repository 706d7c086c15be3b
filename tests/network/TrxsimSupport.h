#pragma once
// Comparing the hub's copy of a link table with a simulated device's memory, and
// pumping a network until something happens.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/json/json.h"
#include "dwserver/network/IZevraNetwork.h"
#include "dwserver/protocol/ZevraUtilities.h"
#include "tests/support/TrxsimProcess.h"

namespace Zevra {

// One record as "flags group address data1 data2 data3".
inline std::string RecordText(int flags, int group, const std::string& address, int d1, int d2, int d3)
{
    char text[64];
    std::snprintf(text, sizeof text, "%02X %02X %s %02X %02X %02X", flags, group, address.c_str(), d1, d2, d3);
    return text;
}

// The records before the end of the table in the simulator's memory of the device.
inline std::vector<std::string> SimRecords(TrxsimProcess& sim, int address)
{
    const json_node_ptr view = sim.Get("/device?device=" + ZevraUtilities::FormatAddress(address));
    std::vector<std::string> records;
    for (const auto& node : view->as_object().get_array("links")) {
        const json_object_node& link = node->as_object();
        const json_array_node& data = link.get_array("data");
        records.push_back(RecordText(std::stoi(link.get_string("flags"), nullptr, 16), static_cast<int>(link.get_number("group")),
                                     link.get_string("address"), static_cast<int>(data.get_number(0)),
                                     static_cast<int>(data.get_number(1)), static_cast<int>(data.get_number(2))));
    }
    return records;
}

// The hub's records before its end of table.
inline std::vector<std::string> HubRecords(const IZevraDevice& device)
{
    std::vector<std::string> records;
    const IZevraDeviceLinkRecordset& links = device.Links();
    for (int i = 0; i < links.Count(); ++i) {
        const ZevraDeviceLinkRecord& r = links.At(i);
        records.push_back(RecordText(r.Flags(), r.Group(), ZevraUtilities::FormatAddress(r.Address()), r.Data1(), r.Data2(), r.Data3()));
    }
    return records;
}

// Runs the network's turns until done() or the time is up; done()'s last answer.
inline bool PumpUntil(IZevraNetwork& network, const std::function<bool()>& done, int milliseconds = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return done();
        network.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The modem 11.22.33 with a switch and a dimmer; the dimmer is linked with nothing.
inline std::string SmallHouse(bool modemLinks = true)
{
    const std::string links = modemLinks ? R"([{"type": "controller", "group": 1, "address": "1A.2B.3C", "data": [1, 0, 0]},
                                               {"type": "responder", "group": 1, "address": "1A.2B.3C", "data": [255, 0, 0]}])"
                                         : "[]";
    return R"({"modem": {"address": "11.22.33", "category": "03", "subcategory": "15", "firmware": "9B", "linkDelta": 5, "links": )" +
           links + R"(},
      "devices": [
        {"address": "1A.2B.3C", "kind": "on-off-switch", "subcategory": "2A", "firmware": "45", "level": 0,
         "links": [{"type": "responder", "group": 1, "address": "11.22.33", "data": [255, 28, 1]},
                   {"type": "controller", "group": 1, "address": "11.22.33", "data": [1, 0, 0]}]},
        {"address": "2A.10.02", "kind": "dimmer", "subcategory": "20", "firmware": "45", "links": []},
        {"address": "2A.10.03", "kind": "dimmer-keypad", "subcategory": "41", "firmware": "44", "links": []}]})";
}

}
