#pragma once
// The process-wide log: every line to the standard log stream and to one of two
// files that take turns every line_count_max lines.
#include <atomic>
#include <string>

class Log {
public:
    enum LogContext { Error = 1, Warning = 2, Protocol = 3, Automation = 4, Server = 5 };

    // Continues in the file that was current when the log was last written, so a
    // restart keeps what came before it.
    static void Open();
    static void Open(const std::string& path);  // kept for callers; does nothing
    static void Close();
    static void Write(const std::string& text);
    static void Write(const char* text);
    static void Write(int context, const std::string& text);
    static void Write(int context, const char* text);
    static void Dump(const std::string& path);

    // Where lines go besides the files (std::clog unless the console takes them away
    // in quiet mode). Safe against concurrent writers.
    static void SetConsoleStream(std::ostream* stream);

    static bool timestamp;
    static bool dwserver_log_mode;
    // The high-rate traces of the modem link (every read, every byte looked at):
    // written only when set (host parameter Trace), as they would rotate
    // everything useful out of the files within minutes.
    static std::atomic<bool> trace;

    // Test seams: the rotation size and the two file names.
    static void SetLineCountMax(int lines);
    static void SetFileNames(const std::string& first, const std::string& second);
};
