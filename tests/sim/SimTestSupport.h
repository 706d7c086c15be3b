#pragma once
// A simulator driven byte by byte as the hub's serial driver drives it, with the
// bytes it writes collected per lane.
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "sim/HexText.h"
#include "sim/HouseFile.h"
#include "sim/ModemSimulator.h"

namespace simtest {

using namespace trxsim;

inline Bytes Hex(const std::string& text)
{
    Bytes bytes;
    EXPECT_TRUE(HexText::TryParse(text, bytes)) << text;
    return bytes;
}

// Tuesday 14:30, the time of the document's thermostat report.
inline std::tm FixedTime()
{
    std::tm time{};
    time.tm_wday = 2;
    time.tm_hour = 14;
    time.tm_min = 30;
    return time;
}

// The modem 11.22.33 and, unless the test gives its own, a switch 1A.2B.3C linked
// both ways with it in group 1.
inline const char* SmallHouse()
{
    return R"({
      "modem": {"address": "11.22.33", "category": "03", "subcategory": "15", "firmware": "9B", "linkDelta": 5,
        "links": [{"type": "controller", "group": 1, "address": "1A.2B.3C", "data": [1, 0, 0]},
                  {"type": "responder", "group": 1, "address": "1A.2B.3C", "data": [255, 0, 0]}]},
      "devices": [{"address": "1A.2B.3C", "kind": "on-off-switch", "subcategory": "2A", "firmware": "45",
        "links": [{"type": "responder", "group": 1, "address": "11.22.33", "data": [255, 28, 1]},
                  {"type": "controller", "group": 1, "address": "11.22.33", "data": [1, 0, 0]}]}]
    })";
}

class Driver {
public:
    explicit Driver(const std::string& house = SmallHouse())
        : simulator(HouseFile::Parse(house, "test.json"), Options())
    {
    }

    static ModemSimulator::Options Options()
    {
        ModemSimulator::Options options;
        options.lineDelay = std::chrono::milliseconds(100);
        options.clock = FixedTime;
        return options;
    }

    // Writes bytes one at a time, a millisecond apart, and returns what the serial
    // side answered at once.
    Bytes Write(const Bytes& bytes)
    {
        Bytes answer;
        for (std::uint8_t byte : bytes) {
            now += std::chrono::milliseconds(1);
            simulator.Serial().OnByte(byte, now);
            const Bytes out = simulator.Output().TakeImmediate();
            answer.insert(answer.end(), out.begin(), out.end());
        }
        return answer;
    }

    // A whole command, start byte added; the serial answer as hex text.
    std::string Command(const std::string& hex)
    {
        Bytes frame{0x02};
        const Bytes body = Hex(hex);
        frame.insert(frame.end(), body.begin(), body.end());
        return HexText::Format(Write(frame));
    }

    // Every queued message, in order, as hex text; empty line slots are left out.
    std::string Messages()
    {
        Bytes all;
        while (simulator.Output().HasMessage()) {
            const OutputChunk chunk = simulator.Output().PopMessage();
            all.insert(all.end(), chunk.bytes.begin(), chunk.bytes.end());
        }
        return HexText::Format(all);
    }

    SimDevice& Device(const std::string& address)
    {
        DeviceAddress parsed;
        EXPECT_TRUE(DeviceAddress::TryParse(address, parsed));
        SimDevice* device = simulator.GetHouse().Find(parsed);
        EXPECT_NE(device, nullptr) << address;
        return *device;
    }

    ModemSimulator simulator;
    HostLink::TimePoint now = std::chrono::steady_clock::now();
};

}  // namespace simtest
