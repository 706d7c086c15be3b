/*
 * Drives the alarm service as dwserver does: created by its factory inside a ServiceHost, under a
 * manual clock installed in SetUp and restored in TearDown. One test checks that a due alarm
 * reaches its client on the thread running RunLoop. It also checks that Close returns within a
 * second while the worker sleeps toward an alarm an hour away. The other test passes -NoAlarm on
 * the command line and expects the status "(disabled)".
 */
#include <gtest/gtest.h>

#include <thread>

#include "dwserver/host/ServiceFactories.h"
#include "tests/rules/AlarmTestSupport.h"

namespace {
namespace pt = boost::posix_time;

// The alarm service as dwserver makes it: created by its factory, driven by the host.
class AlarmServiceHostTest : public testing::Test {
protected:
    void SetUp() override
    {
        previous_ = Clock::Install(clock);
        host.Parameters()["SettingsPath"] = "";
    }
    void TearDown() override { Clock::Install(previous_); }

    SharedLog log;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(pt::ptime(boost::gregorian::date(2026, 3, 14), pt::hours(17)));
    ServiceHost host{{CreateAlarmService}};

private:
    std::shared_ptr<IClock> previous_;
};

TEST_F(AlarmServiceHostTest, AlarmIsDeliveredOnTheServiceLoopThread)
{
    host.Initialize();
    auto service = host.GetService("Alarm");
    EXPECT_STREQ("Alarm", service->Key());
    EXPECT_EQ(nullptr, service->DependsOn());
    auto& alarms = ServiceAs<IAlarmService>(service);

    RecordingClient client("C");
    std::thread::id calledOn;
    client.onAlarm = [&](const DateTime&) {
        calledOn = std::this_thread::get_id();
        // Setting exit code 0 from inside the delivery is what ends RunLoop.
        host.ExitCode(0);
    };
    ASSERT_TRUE(alarms.SetAlarm(&client, DateTime::Now()));
    // A time-out in case the alarm never comes.
    std::thread stopper([&] {
        // Polls up to 100 times at 10 ms, about a second, then sets 1 so RunLoop cannot hang the
        // test.
        for (int i = 0; i < 100 && host.ExitCode() == -1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (host.ExitCode() == -1) host.ExitCode(1);
    });
    host.RunLoop();
    stopper.join();
    EXPECT_EQ(0, host.ExitCode());
    EXPECT_EQ(std::this_thread::get_id(), calledOn);

    // The worker sleeps in one-minute slices; closing does not wait for them.
    ASSERT_TRUE(alarms.SetAlarm(&client, DateTime::Now().AddSeconds(3600)));
    // Waiting for this line makes sure the worker is already asleep when Close is timed.
    ASSERT_TRUE(log.WaitFor("Alarm service sleeping until"));
    const auto before = std::chrono::steady_clock::now();
    host.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
}

TEST_F(AlarmServiceHostTest, NoAlarmParameterDisablesTheService)
{
    char program[] = "./dwserver";
    char flag[] = "-NoAlarm";
    char* argv[] = {program, flag};
    ASSERT_TRUE(host.ParseCommandLine(2, argv));
    host.Initialize();
    EXPECT_EQ("(disabled)", ServiceAs<IAlarmService>(host.GetService("Alarm")).GetAlarmStatus());
    host.Close();
}
}
