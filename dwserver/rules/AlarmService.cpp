/*
 * Calls clients back at wall-clock times through one worker thread and the host's task loop.
 * SetAlarm and ClearAlarms change the table under mutex_, and UpdateNextAlarmTime then bumps
 * generation_ when the earliest alarm differs from target_. The worker picks the earliest alarm,
 * notes generation_, and sleeps in slices until that alarm is due or the generation moves. PostDue
 * then files every due alarm in posted_ under a fresh ticket and posts one task per ticket.
 * Deliver claims a ticket on the loop, so withdrawing work only means erasing tickets.
 */
#include "dwserver/rules/AlarmService.h"

#include <pthread.h>

#include <algorithm>
#include <vector>

#include "common/ErrorText.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "dwserver/host/ServiceFactories.h"

namespace {
const char* const TimeFormat = "%m/%d/%Y %I:%M:%S %p";
const char* const SpanFormat = "%H:%M:%S";

std::string Text(const DateTime& time) { return time.ToString(TimeFormat); }
std::string Text(const TimeSpan& span) { return span.ToString(SpanFormat); }

void Write(const std::string& line) { Log::Write(Log::Automation, line); }

// The whole milliseconds left until `time`, rounded up, so a wait never ends just
// before it.
std::chrono::milliseconds Until(const DateTime& time, const DateTime& now)
{
    const long long micros = static_cast<boost::posix_time::time_duration>(time - now).total_microseconds();
    // Example: 1500 microseconds left gives (1500 + 999) / 1000 = 2 ms, and exactly 2000
    // microseconds stays 2 ms.
    return std::chrono::milliseconds((micros + 999) / 1000);
}
}

std::shared_ptr<IService> CreateAlarmService(IServiceHost& host) { return std::make_shared<AlarmService>(host); }

AlarmService::AlarmService(IServiceHost& host, std::chrono::milliseconds slice)
    : host_(host), slice_(std::max(slice, std::chrono::milliseconds(1)))
{
}

AlarmService::~AlarmService() { Close(); }

void AlarmService::Initialize(ParameterMap& parameters)
{
    if (parameters["NoAlarm"] == "true") {
        disabled_ = true;
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_ || worker_.joinable()) return;
    running_ = true;
    worker_ = std::thread([this] { WorkerThread(); });
}

void AlarmService::Close()
{
    // A disabled service never started a worker, so there is nothing to stop.
    if (disabled_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        // Once notified, the worker sees running_ false at its next check and leaves its loop.
        ++generation_;
        // Nothing that came due is run once the service is closed.
        posted_.clear();
    }
    changed_.notify_all();
    // Joining from the worker's own thread would fail, so in that case Close only stops the loop.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

bool AlarmService::SetAlarm(IAlarmClient* client, const DateTime& time)
{
    if (disabled_) return true;
    if (!client) throw ArgumentNullException("client");
    const std::string name = client->GetAlarmName(time);
    // Only a time strictly before now is refused; a time equal to now is stored and comes due at
    // once.
    if (time < DateTime::Now()) {
        Write("SetAlarm -> " + name + ", time: " + Text(time) + " (alarm time passed)");
        return false;
    }
    bool added;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        added = table_.Add(client, time, name);
    }
    // A repeat for the same client and time only renames the entry, and the worker is not woken.
    if (!added) {
        Write("SetAlarm " + name + ", time: " + Text(time) + " (alarm already set)");
        return true;
    }
    Write("SetAlarm " + name + ", time: " + Text(time));
    UpdateNextAlarmTime();
    return true;
}

void AlarmService::ClearAlarms(IAlarmClient* client)
{
    if (disabled_) return;
    if (!client) throw ArgumentNullException("client");
    Write("ClearAlarms -> " + client->GetAlarmName(DateTime()));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        table_.Remove(client);
        // Withdrawn tickets make their already posted tasks find nothing in Deliver.
        for (auto it = posted_.begin(); it != posted_.end();) {
            if (it->second.client == client) it = posted_.erase(it);
            else ++it;
        }
    }
    UpdateNextAlarmTime();
}

std::string AlarmService::GetAlarmStatus()
{
    if (disabled_) return "(disabled)";
    std::vector<Alarm> alarms;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        alarms = table_.Entries();
    }
    // Outside the lock: a client naming itself may set or clear alarms.
    std::string status;
    for (const Alarm& alarm : alarms) status += alarm.client->GetAlarmName(alarm.time) + "\n";
    return status;
}

void AlarmService::UpdateNextAlarmTime()
{
    boost::optional<Alarm> next;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Alarm alarm;
        if (table_.Next(alarm)) next = alarm;
        // Only a change of what the worker heads for is worth waking it.
        const bool changed = next ? !target_ || next->time != *target_ : static_cast<bool>(target_);
        if (changed) {
            ++generation_;
            changed_.notify_all();
        }
    }
    LogNextAlarmTime(next);
}

void AlarmService::LogNextAlarmTime(const boost::optional<Alarm>& next)
{
    if (!next) {
        Write("No alarms scheduled");
        return;
    }
    Write("Next alarm at " + Text(next->time) + " (" + Text(next->time - DateTime::Now()) + ") ... " + next->name);
}

void AlarmService::WorkerThread()
{
    pthread_setname_np(pthread_self(), "alarm");
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
        // With an empty table this is an untimed wait until SetAlarm or Close notifies.
        changed_.wait(lock, [this] { return !running_ || !table_.Empty(); });
        if (!running_) break;
        Alarm chosen;
        table_.Next(chosen);
        target_ = chosen.time;
        // Noted while still locked, so any later bump differs from it and cuts the sleep short.
        const uint64_t generation = generation_;
        lock.unlock();

        LogNextAlarmTime(chosen);
        const TimeSpan span = chosen.time - DateTime::Now();
        bool interrupted = false;
        // An alarm that is already due skips the sleep and goes straight to PostDue.
        if (!span.IsZero() && !span.IsNegative()) {
            Write("Alarm service sleeping until " + Text(chosen.time) + " (" + Text(span) + ")");
            lock.lock();
            interrupted = !SleepUntil(lock, chosen.time, generation);
            lock.unlock();
            if (!interrupted) Write("Alarm service waking up");
        }
        lock.lock();
        // After an interrupt the loop chooses again from the current table, or ends when running_
        // is false.
        if (interrupted) {
            target_.reset();
            lock.unlock();
            Write("Alarm service sleep interrupted");
            lock.lock();
            continue;
        }
        // Takes every alarm due by now, not just the chosen one, and returns with the lock held
        // for the next round.
        PostDue(lock);
    }
    target_.reset();
}

bool AlarmService::SleepUntil(std::unique_lock<std::mutex>& lock, const DateTime& time, uint64_t generation)
{
    for (;;) {
        if (!running_ || generation_ != generation) return false;
        const DateTime now = DateTime::Now();
        if (time <= now) return true;
        // Never longer than a slice: the wall clock may have been set meanwhile.
        changed_.wait_for(lock, std::min(slice_, Until(time, now)));
    }
}

void AlarmService::PostDue(std::unique_lock<std::mutex>& lock)
{
    const std::vector<Alarm> due = table_.TakeDue(DateTime::Now());
    target_.reset();
    std::vector<uint64_t> tickets;
    tickets.reserve(due.size());
    for (const Alarm& alarm : due) {
        // Tickets count up from 1 and are not reused, so a withdrawn ticket cannot match a later
        // alarm.
        tickets.push_back(++nextTicket_);
        posted_.emplace(tickets.back(), alarm);
    }
    lock.unlock();

    Write("Alarm service processing " + std::to_string(due.size()) + " alerts...");
    // One task per alarm, in table order, so each client's alarms run in the order set.
    std::weak_ptr<AlarmService> self = weak_from_this();
    // The task holds only a weak reference, so a task that runs after the service is gone does
    // nothing.
    for (const uint64_t ticket : tickets) {
        host_.PostTask([self, ticket] {
            if (auto service = self.lock()) service->Deliver(ticket);
        });
    }
    lock.lock();
}

void AlarmService::Deliver(uint64_t ticket)
{
    Alarm alarm;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = posted_.find(ticket);
        if (found == posted_.end()) return;  // cleared or closed meanwhile
        alarm = found->second;
        posted_.erase(found);
    }
    // Starts as the stored name, so the error line still names the alarm if GetAlarmName throws.
    std::string name = alarm.name;
    // One failing client must not keep the others from their alarms.
    try {
        name = alarm.client->GetAlarmName(alarm.time);
        Write("OnAlarm " + name + ", time: " + Text(alarm.time));
        alarm.client->OnAlarm(alarm.time);
    } catch (...) {
        Log::Write(Log::Error, "ERROR: OnAlarm " + name + ", time: " + Text(alarm.time) + ": " + CurrentErrorText());
    }
}
