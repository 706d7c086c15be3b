#pragma once
// trxsim's command line.
#include <string>

namespace trxsim {

struct CommandLineOptions {
    std::string house;
    std::string tty;
    std::string control;  // a port number; "0" takes any free port
    int delayMilliseconds = 150;
    std::string log;      // empty: no exchange log
    bool help = false;
};

class CommandLine {
public:
    // Takes "--name value" and "--name=value"; false with a reason for anything else.
    static bool Parse(int argc, const char* const* argv, CommandLineOptions& options, std::string& error);
    static std::string Usage();
};

}  // namespace trxsim
