#pragma once
// A network over the scripted command layer, with the shipped protocol definition:
// devices, link tables, settings and groups can be exercised without a modem.
#include <memory>

#include <gtest/gtest.h>

#include "dwserver/network/ZevraDevice.h"
#include "dwserver/network/ZevraDeviceList.h"
#include "dwserver/network/ZevraNetwork.h"
#include "tests/protocol/ProtocolTestSupport.h"
#include "tests/support/ScriptedCommandLayer.h"

namespace Zevra {

// Addresses and identities used throughout (the modem answers 11.22.33, DevCat 03).
const int Modem = 0x112233;
inline ZevraDeviceIdentity ModemIdentity() { return ZevraDeviceIdentity(0x03, 0x15, 0x9B); }
inline ZevraDeviceIdentity SwitchIdentity() { return ZevraDeviceIdentity(0x02, 0x2A, 0x45); }   // OnOffSwitch, 400 links
inline ZevraDeviceIdentity DimmerIdentity() { return ZevraDeviceIdentity(0x01, 0x20, 0x45); }   // Dimmer
inline ZevraDeviceIdentity KeypadIdentity() { return ZevraDeviceIdentity(0x01, 0x41, 0x44); }   // DimmerKeypad, 8 groups
inline ZevraDeviceIdentity MotionIdentity() { return ZevraDeviceIdentity(0x10, 0x01, 0x46); }   // MotionSensor, 50 links

inline ZevraPropertyList TrxAnswer(int address = Modem, const ZevraDeviceIdentity& identity = ModemIdentity())
{
    ZevraPropertyList answer;
    answer.Value("FromAddress", address);
    answer.Value("DevCat", identity.DevCat());
    answer.Value("SubCat", identity.SubCat());
    answer.Value("FirmwareVersion", identity.FirmwareVersion());
    return answer;
}

// A network over a scripted command layer, without a modem.
struct ScriptedNetwork {
    explicit ScriptedNetwork(const std::string& config = ShippedConfigPath())
    {
        auto layer = std::make_unique<ScriptedCommandLayer>();
        commands = layer.get();
        network = std::make_unique<ZevraNetwork>(std::move(layer));
        network->LoadConfig(config);
    }

    void Connect()
    {
        commands->trx = TrxAnswer();
        network->Connect("(scripted)");
    }
    ZevraDeviceList& Devices() { return network->DeviceList(); }
    ZevraDevice& Trx() { return network->TrxDevice(); }
    ZevraDevice& Add(int address) { return Devices().Device(Devices().AddDevice(address).Address()); }
    ZevraDevice& AddIdentified(int address, const ZevraDeviceIdentity& identity)
    {
        ZevraDevice& device = Add(address);
        device.SetCategory(identity);
        return device;
    }

    ScriptedCommandLayer* commands;  // owned by the network
    std::unique_ptr<ZevraNetwork> network;
};

class NetworkFixture : public ::testing::Test, public ScriptedNetwork {
protected:
    explicit NetworkFixture(const std::string& config = ShippedConfigPath()) : ScriptedNetwork(config) {}

    LogCapture log;
};

}
