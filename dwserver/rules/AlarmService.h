#pragma once
// The service "Alarm": wakes clients at local wall-clock times. It is the one timer
// of the rules engine.
//
// Threads:
// - One worker thread only keeps time. It sleeps towards the earliest alarm in
//   slices of at most `slice` (a minute in dwserver), re-reading the wall clock
//   (Clock::Now) after each, so a daylight-saving change or a clock set by hand moves
//   no alarm. When alarms are due it hands their delivery to the service loop
//   (IServiceHost::PostTask). It never calls a client: its log lines use the name
//   the client gave when the alarm was set.
// - The service loop runs every client's OnAlarm and GetAlarmName.
// - SetAlarm, ClearAlarms and GetAlarmStatus lock the table and may be called from
//   any thread, also from inside OnAlarm. Each of them asks clients for names on the
//   calling thread (SetAlarm and ClearAlarms ask only the client they are given;
//   GetAlarmStatus asks every client with an alarm, so call it on the service loop).
//
// ClearAlarms also withdraws that client's alarms that are due but not yet run on
// the loop, so once it returns (on the loop) the client is never called again and
// may go. Close stops the worker and withdraws every delivery still pending.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/optional.hpp>

#include "dwserver/host/IAlarmService.h"
#include "dwserver/host/IService.h"
#include "dwserver/host/IServiceHost.h"
#include "dwserver/rules/AlarmTable.h"

class AlarmService : public IService, public IAlarmService, public std::enable_shared_from_this<AlarmService> {
public:
    // Create it with std::make_shared: deliveries reach it through a weak reference.
    // `slice` is the longest single wait of the worker before it reads the clock again;
    // tests shorten it so a manual clock moved forward is noticed at once.
    explicit AlarmService(IServiceHost& host, std::chrono::milliseconds slice = std::chrono::seconds(60));
    ~AlarmService() override;
    AlarmService(const AlarmService&) = delete;
    AlarmService& operator=(const AlarmService&) = delete;

    // IService. Initialize starts the worker unless the host parameter NoAlarm is
    // "true"; then the service is disabled: it accepts every alarm and calls no one.
    void Close() override;
    const char* DependsOn() override { return nullptr; }
    void Initialize(ParameterMap& parameters) override;
    const char* Key() override { return "Alarm"; }
    void Loaded(ParameterMap&) override {}

    // IAlarmService.
    void ClearAlarms(IAlarmClient* client) override;
    std::string GetAlarmStatus() override;
    bool SetAlarm(IAlarmClient* client, const DateTime& time) override;

private:
    void WorkerThread();
    // With the lock held: waits until `time` comes (true), or until the worker must
    // choose again or stop (false).
    bool SleepUntil(std::unique_lock<std::mutex>& lock, const DateTime& time, uint64_t generation);
    // With the lock held: hands the due alarms to the service loop.
    void PostDue(std::unique_lock<std::mutex>& lock);
    // Service loop: runs one delivery unless it was withdrawn meanwhile.
    void Deliver(uint64_t ticket);
    void UpdateNextAlarmTime();
    static void LogNextAlarmTime(const boost::optional<Alarm>& next);

    IServiceHost& host_;
    const std::chrono::milliseconds slice_;
    bool disabled_ = false;  // written by Initialize before the worker exists

    std::mutex mutex_;                   // guards everything below
    std::condition_variable changed_;    // the table changed the next alarm, or the worker is to stop
    AlarmTable table_;
    std::map<uint64_t, Alarm> posted_;   // handed to the loop, not yet run; by ticket
    uint64_t nextTicket_ = 0;
    // Bumped whenever the worker has to choose its next alarm again. The worker notes
    // it when it chooses; a change in between cuts its next wait short, so an alarm
    // set while it is choosing is never slept past.
    uint64_t generation_ = 0;
    boost::optional<DateTime> target_;  // the alarm time the worker is heading for
    bool running_ = false;

    std::thread worker_;
};
