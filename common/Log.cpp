#include "common/Log.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <boost/format.hpp>

#include "common/Clock.h"

bool Log::timestamp = true;
bool Log::dwserver_log_mode = true;
std::atomic<bool> Log::trace{false};

namespace {
// All log state below is guarded by logMutex.
std::mutex logMutex;
std::string log_file_1 = "dwserver1.log";
std::string log_file_2 = "dwserver2.log";
int line_count_max = 10000;
int line_count = 0;
int active_log = 0;
std::ofstream log_file_stream;
std::ostream* console = &std::clog;

std::string TimeOfDay(const boost::posix_time::ptime& now, const char* format)
{
    const auto time = now.time_of_day();
    const int millis = static_cast<int>(time.fractional_seconds() * 1000 / boost::posix_time::time_duration::ticks_per_second());
    std::ostringstream text;
    text.imbue(std::locale(std::locale::classic(), new boost::posix_time::time_facet(format)));
    text << now;
    return (boost::format("%s.%03d") % text.str() % millis).str();
}

std::string ThreadId()
{
    std::ostringstream text;
    text << std::hex << std::hash<std::thread::id>()(std::this_thread::get_id());
    return text.str();
}

void OpenFile(const std::string& name, std::ios::openmode mode = std::ios::trunc)
{
    log_file_stream.close();
    log_file_stream.clear();
    log_file_stream.open(name, std::ios::out | mode);
}

int CountLines(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    int lines = 0;
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it)
        if (*it == '\n') ++lines;
    return lines;
}

// Takes up the rotation where the last run left it: the file written last is the
// current one, its lines count towards the next switch.
void Resume()
{
    namespace fs = boost::filesystem;
    boost::system::error_code ec1, ec2;
    const bool first = fs::exists(log_file_1, ec1);
    const bool second = fs::exists(log_file_2, ec2);
    int current = 1;
    if (second && !first) {
        current = 2;
    } else if (first && second) {
        const std::time_t time1 = fs::last_write_time(log_file_1, ec1);
        const std::time_t time2 = fs::last_write_time(log_file_2, ec2);
        // Within the same second the fresher file is the one with fewer lines.
        if (time2 > time1 || (time2 == time1 && CountLines(log_file_2) < CountLines(log_file_1))) current = 2;
    }
    const std::string& name = current == 1 ? log_file_1 : log_file_2;
    line_count = CountLines(name);
    active_log = current == 2 ? 2 : (second ? 1 : 0);
    OpenFile(name, std::ios::app);
}

// Appends [skip, end) of one file's lines to out.
void CopyLines(const std::string& name, int skip, std::ostream& out)
{
    std::ifstream in(name, std::ios::binary);
    std::string line;
    int index = 0;
    while (std::getline(in, line)) {
        if (index++ >= skip) out << line << '\n';
    }
}

void WriteLine(int context, const std::string& text)
{
    if (!Log::dwserver_log_mode) return;
    std::string line;
    if (Log::timestamp) line = TimeOfDay(Clock::Now(), "%H:%M:%S") + " ";
    line += ThreadId() + " ";
    line += text;

    std::lock_guard<std::mutex> lock(logMutex);
    if (console) *console << line << std::endl;
    // Flushed per line: the last lines before a crash are the ones that matter.
    if (log_file_stream.is_open()) log_file_stream << line << std::endl;
    // Only a log that was opened takes turns: a test or tool that logs without one
    // must not start writing files wherever it runs.
    if (log_file_stream.is_open() && ++line_count >= line_count_max) {
        active_log = active_log > 1 ? 1 : 2;
        OpenFile(active_log == 1 ? log_file_1 : log_file_2);
        line_count = 0;
    }
}
}

void Log::Open()
{
    // An absent variable is the normal case: logging on, nothing to report.
    const char* mode = std::getenv("DWSERVER_LOG_MODE");
    dwserver_log_mode = !mode || std::string(mode) != "0";
    {
        std::lock_guard<std::mutex> lock(logMutex);
        line_count = 0;
        active_log = 0;
        if (dwserver_log_mode) Resume();
    }
    if (timestamp) {
        const std::string banner = TimeOfDay(Clock::Now(), "%m/%d/%Y %H:%M:%S");
        Write(std::string(10, '\n'));
        Write(banner);
    }
}

void Log::Open(const std::string&) {}

void Log::Close()
{
    std::lock_guard<std::mutex> lock(logMutex);
    log_file_stream.close();
}

void Log::Write(const std::string& text) { WriteLine(0, text); }
void Log::Write(const char* text) { WriteLine(0, text ? text : ""); }
void Log::Write(int context, const std::string& text) { WriteLine(context, text); }
void Log::Write(int context, const char* text) { WriteLine(context, text ? text : ""); }

void Log::Dump(const std::string& path)
{
    std::lock_guard<std::mutex> lock(logMutex);
    log_file_stream.flush();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (active_log == 0) {
        CopyLines(log_file_1, 0, out);
    } else if (active_log == 1) {
        CopyLines(log_file_2, line_count, out);
        CopyLines(log_file_1, 0, out);
    } else {
        CopyLines(log_file_1, line_count, out);
        CopyLines(log_file_2, 0, out);
    }
}

void Log::SetConsoleStream(std::ostream* stream)
{
    std::lock_guard<std::mutex> lock(logMutex);
    console = stream;
}

void Log::SetLineCountMax(int lines)
{
    std::lock_guard<std::mutex> lock(logMutex);
    line_count_max = lines > 0 ? lines : 1;
}

void Log::SetFileNames(const std::string& first, const std::string& second)
{
    std::lock_guard<std::mutex> lock(logMutex);
    log_file_1 = first;
    log_file_2 = second;
}
