#include "sim/CommandLine.h"

#include <cstdlib>

namespace trxsim {

namespace {
bool WholeNumber(const std::string& text, long low, long high, long& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}
}

std::string CommandLine::Usage()
{
    return "usage: trxsim --house FILE --tty PATH --control PORT [--delay MS] [--log FILE]\n"
           "  --house FILE    the house to simulate (JSON)\n"
           "  --tty PATH      where to put the symlink to the terminal the hub opens\n"
           "  --control PORT  loopback port of the control API; 0 takes a free one\n"
           "  --delay MS      line time of one power-line message (default 150; 0 for fast tests)\n"
           "  --log FILE      write the exchange with the hub as a playback file\n";
}

bool CommandLine::Parse(int argc, const char* const* argv, CommandLineOptions& options, std::string& error)
{
    bool seenControl = false;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            options.help = true;
            return true;
        }
        std::string value;
        const std::size_t equals = name.find('=');
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        } else if (name.rfind("--", 0) == 0 && i + 1 < argc) {
            value = argv[++i];
        } else {
            error = name.rfind("--", 0) == 0 ? "option " + name + " needs a value" : "unexpected argument '" + name + "'";
            return false;
        }
        long number = 0;
        if (name == "--house") {
            options.house = value;
        } else if (name == "--tty") {
            options.tty = value;
        } else if (name == "--control") {
            if (!WholeNumber(value, 0, 65535, number)) {
                error = "--control takes a port number 0..65535";
                return false;
            }
            options.control = std::to_string(number);
            seenControl = true;
        } else if (name == "--delay") {
            if (!WholeNumber(value, 0, 60000, number)) {
                error = "--delay takes milliseconds 0..60000";
                return false;
            }
            options.delayMilliseconds = static_cast<int>(number);
        } else if (name == "--log") {
            options.log = value;
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    if (options.house.empty() || options.tty.empty() || !seenControl) {
        error = "--house, --tty and --control are required";
        return false;
    }
    return true;
}

}  // namespace trxsim
