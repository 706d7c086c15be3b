#pragma once
// A test network connected through a scripted port, on a manual clock, with the modem
// 11.22.33 and the switch 1A.2B.3C known.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "tests/link/ScriptedPort.h"
#include "tests/link/TestNetwork.h"
#include "tests/protocol/ProtocolTestSupport.h"

namespace linktest {

constexpr int Switch = 0x1A2B3C;

class LinkFixture : public testing::Test {
protected:
    void SetUp() override
    {
        previous_ = Clock::Install(clock);
        network.Known(TestNetwork::CONSTANT_Trx, TrxIdentity());
        network.Known(Switch, SwitchIdentity());
        network.Messenger().Initialize(port, "ttyTEST");
        port->writes.clear();
    }
    void TearDown() override { Clock::Install(previous_); }

    FakeDevice& Trx() { return network.Device(TestNetwork::CONSTANT_Trx); }
    FakeDevice& Light() { return network.Device(Switch); }
    void Advance(long milliseconds) { clock->Advance(boost::posix_time::milliseconds(milliseconds)); }
    // Runs the link as the loop's turns do until nothing waits any more: frames
    // confirmed or given up, messages framed or their unfinished rest discarded.
    void Settle()
    {
        for (int turn = 0; turn < 1000 && network.Messenger().Busy(); ++turn) network.Messenger().Update();
        for (int turn = 0; turn < 3; ++turn) network.Messenger().Update();
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(
        boost::posix_time::ptime(boost::gregorian::date(2024, 3, 15), boost::posix_time::time_duration(10, 20, 30)));
    std::shared_ptr<ScriptedPort> port = std::make_shared<ScriptedPort>(clock);
    LogCapture log;
    TestNetwork network;

private:
    std::shared_ptr<IClock> previous_;
};

}
