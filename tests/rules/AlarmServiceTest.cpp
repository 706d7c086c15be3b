/*
 * Tests AlarmService directly against a GateClock fixed at 17:00, with a TaskSink standing in for
 * the service loop. Deliveries are queued in the sink and run only when a test runs them, so
 * clients are always called on the test thread. The worker rereads the clock once per slice, 2 ms
 * by default, so moving the clock triggers alarms. SharedLog captures the service's log, and tests
 * wait on its lines to know where the worker has got to.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "dwserver/rules/AlarmService.h"
#include "tests/rules/AlarmTestSupport.h"

namespace {
namespace pt = boost::posix_time;
using std::chrono::milliseconds;

const boost::gregorian::date Day(2026, 3, 14);
// The local Clock hides the global clock class, which is why SetUp writes ::Clock.
pt::ptime Clock(int hour, int minute, int second = 0) { return pt::ptime(Day, pt::time_duration(hour, minute, second)); }
DateTime At(int hour, int minute, int second = 0) { return DateTime(Clock(hour, minute, second)); }

// Long enough for a worker reading the clock every 2 ms to have noticed a change.
void LetWorkerLook() { std::this_thread::sleep_for(milliseconds(30)); }

class AlarmServiceTest : public testing::Test {
protected:
    void SetUp() override { previous_ = ::Clock::Install(clock); }
    void TearDown() override
    {
        // The service goes before the previous clock returns, so the worker still sees the gate
        // clock until it stops.
        service.reset();
        ::Clock::Install(previous_);
    }

    // The worker re-reads the manual clock every `slice`.
    void Start(milliseconds slice = milliseconds(2), const char* noAlarm = "false")
    {
        service = std::make_shared<AlarmService>(sink, slice);
        ParameterMap parameters{{"NoAlarm", noAlarm}};
        service->Initialize(parameters);
    }
    // Tests may append the remaining time, for example "(02:00:00)" from 17:00 to 19:00.
    std::string SleepingUntil(const DateTime& time)
    {
        return "Alarm service sleeping until " + time.ToString("%m/%d/%Y %I:%M:%S %p");
    }

    SharedLog log;  // first: outlives the worker
    std::shared_ptr<GateClock> clock = std::make_shared<GateClock>(Clock(17, 0));
    TaskSink sink;
    std::shared_ptr<AlarmService> service;
    RecordingClient a{"A"};
    RecordingClient b{"B"};

private:
    std::shared_ptr<IClock> previous_;
};

// A past time returns false and stores nothing. The same client and time twice keeps one alarm.
// The status groups alarms by client in std::less order of their addresses, each client's in the
// order set, so the expected text depends on whether a or b has the lower address.
TEST_F(AlarmServiceTest, SettingAlarmsAnswersAndLogsEachCase)
{
    Start();
    // One second ago: refused, nothing stored.
    EXPECT_FALSE(service->SetAlarm(&a, At(16, 59, 59)));
    EXPECT_TRUE(log.Contains("SetAlarm -> A at 16:59:59, time: 03/14/2026 04:59:59 PM (alarm time passed)\n"));
    EXPECT_EQ("", service->GetAlarmStatus());

    EXPECT_TRUE(service->SetAlarm(&a, At(18, 0)));
    EXPECT_TRUE(log.Contains("SetAlarm A at 18:00:00, time: 03/14/2026 06:00:00 PM\n"));
    EXPECT_TRUE(log.Contains("Next alarm at 03/14/2026 06:00:00 PM (01:00:00) ... A at 18:00:00\n"));

    // The same client and time again: one alarm.
    EXPECT_TRUE(service->SetAlarm(&a, At(18, 0)));
    EXPECT_EQ(1, log.Count("(alarm already set)"));
    EXPECT_EQ("A at 18:00:00\n", service->GetAlarmStatus());

    EXPECT_TRUE(service->SetAlarm(&b, At(17, 30)));
    EXPECT_TRUE(service->SetAlarm(&a, At(17, 45)));
    const std::string status = service->GetAlarmStatus();
    const bool aFirst = std::less<IAlarmClient*>()(&a, &b);
    EXPECT_EQ(aFirst ? "A at 18:00:00\nA at 17:45:00\nB at 17:30:00\n" : "B at 17:30:00\nA at 18:00:00\nA at 17:45:00\n",
              status);

    EXPECT_THROW(service->SetAlarm(nullptr, At(18, 0)), ArgumentNullException);
    EXPECT_THROW(service->ClearAlarms(nullptr), ArgumentNullException);
}

// ClearAlarms logs the client and a summary of the next alarm even when there was nothing to
// clear.
TEST_F(AlarmServiceTest, ClearingLogsTheClientAndTheNextAlarmEvenWithoutAlarms)
{
    Start();
    service->ClearAlarms(&a);
    EXPECT_EQ(1, log.Count(" ClearAlarms -> A\n"));
    EXPECT_EQ(1, log.Count(" No alarms scheduled\n"));

    service->SetAlarm(&a, At(18, 0));
    service->SetAlarm(&b, At(19, 0));
    service->ClearAlarms(&a);
    EXPECT_EQ(2, log.Count(" ClearAlarms -> A\n"));
    EXPECT_TRUE(log.Contains(" Next alarm at 03/14/2026 07:00:00 PM (02:00:00) ... B at 19:00:00\n"));
    EXPECT_EQ("B at 19:00:00\n", service->GetAlarmStatus());
}

// Disabled by NoAlarm "true", the service accepts even a past time. It logs nothing and queues
// nothing when the clock passes every alarm.
TEST_F(AlarmServiceTest, DisabledServiceAcceptsEverythingAndCallsNoOne)
{
    Start(milliseconds(2), "true");
    EXPECT_TRUE(service->SetAlarm(&a, At(16, 0)));
    EXPECT_TRUE(service->SetAlarm(&a, At(17, 0)));
    service->ClearAlarms(&b);
    EXPECT_EQ("(disabled)", service->GetAlarmStatus());
    clock->Set(Clock(23, 0));
    LetWorkerLook();
    EXPECT_EQ(0u, sink.Pending());
    EXPECT_EQ("", log.Text());
    service->Close();
}

// At 18:59:59 nothing is queued. At 19:00 one delivery is queued, but the client is only called
// when the sink runs it, and the alarm is gone from the status afterwards.
TEST_F(AlarmServiceTest, AlarmRunsOnTheLoopAtItsTimeAndNotBefore)
{
    Start();
    service->SetAlarm(&a, At(19, 0));
    ASSERT_TRUE(log.WaitFor(SleepingUntil(At(19, 0)) + " (02:00:00)"));
    clock->Set(Clock(18, 59, 59));
    LetWorkerLook();
    EXPECT_EQ(0u, sink.Pending());

    clock->Set(Clock(19, 0));
    ASSERT_TRUE(sink.WaitForTasks(1));
    EXPECT_TRUE(a.calls.empty()) << "only the loop calls clients";
    EXPECT_EQ(1u, sink.RunPending());
    EXPECT_EQ(std::vector<DateTime>{At(19, 0)}, a.calls);
    EXPECT_TRUE(log.Contains("Alarm service waking up\n"));
    EXPECT_TRUE(log.Contains("Alarm service processing 1 alerts...\n"));
    EXPECT_TRUE(log.Contains("OnAlarm A at 19:00:00, time: 03/14/2026 07:00:00 PM\n"));
    EXPECT_EQ("", service->GetAlarmStatus());
}

// An alarm at the current clock time is queued without waiting for a later slice.
TEST_F(AlarmServiceTest, AlarmForNowRunsAtOnce)
{
    Start();
    EXPECT_TRUE(service->SetAlarm(&a, DateTime::Now()));
    EXPECT_EQ(1u, sink.RunTasks(1));
    EXPECT_EQ(std::vector<DateTime>{At(17, 0)}, a.calls);
}

// Setting an earlier alarm wakes the sleeping worker, which chooses 18:00. The 19:00 alarm stays
// pending and is not called.
TEST_F(AlarmServiceTest, EarlierAlarmInterruptsTheSleepTowardsALaterOne)
{
    Start();
    service->SetAlarm(&a, At(19, 0));
    ASSERT_TRUE(log.WaitFor(SleepingUntil(At(19, 0))));
    service->SetAlarm(&b, At(18, 0));
    ASSERT_TRUE(log.WaitFor("Alarm service sleep interrupted"));
    ASSERT_TRUE(log.WaitFor(SleepingUntil(At(18, 0))));

    clock->Set(Clock(18, 0));
    EXPECT_EQ(1u, sink.RunTasks(1));
    EXPECT_EQ(std::vector<DateTime>{At(18, 0)}, b.calls);
    EXPECT_TRUE(a.calls.empty());
    EXPECT_EQ("A at 19:00:00\n", service->GetAlarmStatus());
}

// The worker has chosen 19:00 and not yet begun to wait when 18:00 is set. With a
// wait of a whole minute per slice, only a wake-up that is not lost makes it turn to
// 18:00 at once.
TEST_F(AlarmServiceTest, AlarmSetWhileTheWorkerChoosesItsSleepCutsThatSleepShort)
{
    // The gate holds the worker at its first clock read after choosing 19:00. The 18:00 alarm is
    // set while it is held, then the worker is released. With one-minute slices, only a preserved
    // wake-up can make it turn to 18:00 within the wait.
    Start(std::chrono::seconds(60));
    clock->Arm();
    service->SetAlarm(&a, At(19, 0));
    ASSERT_TRUE(clock->WaitHeld()) << "the worker never read the clock after choosing";
    service->SetAlarm(&b, At(18, 0));
    clock->Release();

    ASSERT_TRUE(log.WaitFor("Alarm service sleep interrupted")) << log.Text();
    ASSERT_TRUE(log.WaitFor(SleepingUntil(At(18, 0)))) << log.Text();
    service->Close();
}

// The jump to 19:00 passes all three times, so they are delivered together in one pass. Client a
// is called in the order its alarms were set, 18:30 before 18:10, not in time order.
TEST_F(AlarmServiceTest, AlarmsDueTogetherRunInOnePassEachClientsInTheOrderSet)
{
    Start();
    service->SetAlarm(&a, At(18, 30));
    service->SetAlarm(&a, At(18, 10));
    service->SetAlarm(&b, At(18, 10));
    ASSERT_TRUE(log.WaitFor(SleepingUntil(At(18, 10))));
    // Noticed late (the clock jumps past both): delivered late, not dropped.
    clock->Set(Clock(19, 0));
    EXPECT_EQ(3u, sink.RunTasks(3));
    EXPECT_TRUE(log.Contains("Alarm service processing 3 alerts...\n"));
    EXPECT_EQ((std::vector<DateTime>{At(18, 30), At(18, 10)}), a.calls);
    EXPECT_EQ(std::vector<DateTime>{At(18, 10)}, b.calls);
}

// Both alarms fall in the same pass, so "processing 2 alerts" is logged exactly once.
TEST_F(AlarmServiceTest, TwoClientsAtTheSameTimeAreBothCalledInOnePass)
{
    Start();
    service->SetAlarm(&a, At(18, 0));
    service->SetAlarm(&b, At(18, 0));
    ASSERT_TRUE(log.WaitFor(SleepingUntil(At(18, 0))));
    clock->Set(Clock(18, 0));
    EXPECT_EQ(2u, sink.RunTasks(2));
    EXPECT_EQ(1, log.Count("Alarm service processing 2 alerts...\n"));
    EXPECT_EQ(1u, a.calls.size());
    EXPECT_EQ(1u, b.calls.size());
}

// Alarms follow the wall clock, whichever way it is set.
TEST_F(AlarmServiceTest, WallClockChangesMoveNoAlarm)
{
    struct Step {
        pt::ptime clock;
        bool runs;
    };
    const struct {
        const char* name;
        pt::ptime start;
        DateTime alarm;
        std::vector<Step> steps;
    } cases[] = {
        {"set forward past the alarm", Clock(17, 0), At(19, 0), {{Clock(20, 0), true}}},
        {"set back while sleeping", Clock(17, 0), At(19, 0), {{Clock(16, 0), false}, {Clock(19, 0), true}}},
        {"spring forward: 02:00 becomes 03:00", Clock(1, 59, 59), At(3, 30), {{Clock(3, 0), false}, {Clock(3, 30), true}}},
        {"fall back: 03:00 becomes 02:00", Clock(2, 59, 59), At(3, 30), {{Clock(2, 0), false}, {Clock(3, 29, 59), false},
                                                                         {Clock(3, 30), true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock is set before Start so the new worker first reads the case's start time. The
        // service is reset at the end of each case.
        clock->Set(c.start);
        RecordingClient client("C");
        Start();
        ASSERT_TRUE(service->SetAlarm(&client, c.alarm));
        ASSERT_TRUE(log.WaitFor(SleepingUntil(c.alarm)));
        for (const Step& step : c.steps) {
            clock->Set(step.clock);
            if (step.runs) {
                EXPECT_EQ(1u, sink.RunTasks(1));
            } else {
                LetWorkerLook();
                EXPECT_EQ(0u, sink.Pending());
            }
        }
        EXPECT_EQ(std::vector<DateTime>{c.alarm}, client.calls);
        service.reset();
    }
}

// The hub exception's message, a standard exception's what(), and "General error." for anything
// else are each logged under ERROR. The other alarm due in the same pass still runs, and so does
// the next minute's. The hour rises with each case so every alarm lies ahead of the clock the
// previous case left.
TEST_F(AlarmServiceTest, FailingClientIsLoggedAndTheNextAlarmsStillRun)
{
    const struct {
        const char* name;
        std::function<void()> fail;
        const char* text;
    } cases[] = {
        {"hub exception", [] { throw InvalidOperationException(); }, "Operation is not valid due to the current state of the object."},
        {"standard exception", [] { throw std::runtime_error("disk full"); }, "disk full"},
        {"anything else", [] { throw 42; }, "General error."},
    };
    int hour = 18;
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingClient failing("F"), next("N");
        failing.onAlarm = [&](const DateTime&) { c.fail(); };
        service->SetAlarm(&failing, At(hour, 0));
        service->SetAlarm(&next, At(hour, 0));
        service->SetAlarm(&next, At(hour, 1));
        clock->Set(Clock(hour, 0));
        EXPECT_EQ(2u, sink.RunTasks(2));
        EXPECT_TRUE(log.Contains("ERROR: OnAlarm F at " + std::to_string(hour) + ":00:00, time: " +
                                 At(hour, 0).ToString("%m/%d/%Y %I:%M:%S %p") + ": " + c.text + "\n"))
            << log.Text();
        clock->Set(Clock(hour, 1));
        EXPECT_EQ(1u, sink.RunTasks(1));
        EXPECT_EQ((std::vector<DateTime>{At(hour, 0), At(hour, 1)}), next.calls);
        ++hour;
    }
}

// Both alarms are already queued when D is cleared and destroyed. Two queued tasks still run, but
// D's finds nothing to call, so only a is called and no OnAlarm line names D.
TEST_F(AlarmServiceTest, ClearedClientIsNeverCalledEvenWhenItsAlarmWasAlreadyDue)
{
    Start();
    auto doomed = std::make_unique<RecordingClient>("D");
    service->SetAlarm(doomed.get(), At(18, 0));
    service->SetAlarm(&a, At(18, 0));
    clock->Set(Clock(18, 0));
    ASSERT_TRUE(sink.WaitForTasks(2));
    // The client goes before the loop gets to its alarm.
    service->ClearAlarms(doomed.get());
    doomed.reset();
    EXPECT_EQ(2u, sink.RunPending());
    EXPECT_EQ(1u, a.calls.size());
    EXPECT_EQ(0, log.Count("OnAlarm D"));
}

// Inside OnAlarm the delivered alarm has already left the status, and the client may set, clear
// and ask without blocking. The record of the current call is already in a.calls, so the third
// call sets no new alarm and the status ends empty.
TEST_F(AlarmServiceTest, ClientsMaySetClearAndAskFromInsideOnAlarm)
{
    Start();
    a.onAlarm = [&](const DateTime& time) {
        EXPECT_EQ("", service->GetAlarmStatus());
        if (a.calls.size() < 3) {
            EXPECT_TRUE(service->SetAlarm(&a, time.AddSeconds(60)));
        }
        service->ClearAlarms(&b);
    };
    service->SetAlarm(&a, At(18, 0));
    for (int minute = 0; minute < 3; ++minute) {
        clock->Set(Clock(18, minute));
        EXPECT_EQ(1u, sink.RunTasks(1));
    }
    EXPECT_EQ((std::vector<DateTime>{At(18, 0), At(18, 1), At(18, 2)}), a.calls);
    EXPECT_EQ("", service->GetAlarmStatus());
}

// Close returns within a second despite one-minute slices. The delivery queued before it still
// runs from the sink but calls no client.
TEST_F(AlarmServiceTest, CloseReturnsPromptlyAndNothingRunsAfterIt)
{
    Start(std::chrono::seconds(60));
    service->SetAlarm(&a, At(17, 0));  // due at once
    service->SetAlarm(&b, At(23, 0));  // slept towards in a one-minute slice
    ASSERT_TRUE(sink.WaitForTasks(1));
    ASSERT_TRUE(log.WaitFor(SleepingUntil(At(23, 0))));

    const auto before = std::chrono::steady_clock::now();
    service->Close();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_EQ(1u, sink.RunPending());
    EXPECT_TRUE(a.calls.empty());

    // A delivery still queued when the service is gone finds nothing to call.
    Start();
    service->SetAlarm(&a, At(17, 0));
    ASSERT_TRUE(sink.WaitForTasks(1));
    service.reset();
    EXPECT_EQ(1u, sink.RunPending());
    EXPECT_TRUE(a.calls.empty());
}
}
