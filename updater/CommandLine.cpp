/*
 * Parses the updater's arguments. A lone help flag returns at once, the two value options are
 * taken out wherever they appear, and what remains is read as an optional interval followed by an
 * optional unit. ParseCount bounds numbers so they fit an int. Any malformed value ends parsing
 * with a FormatException that quotes the argument.
 */
#include "updater/CommandLine.h"

#include <climits>

#include <boost/algorithm/string.hpp>
#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/iless.h"

namespace {
const std::string CONSTANT_TimeoutOption = "--download-timeout=";
const std::string CONSTANT_CaFileOption = "--ca-file=";

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A whole number from 0 to INT_MAX, digits only.
bool ParseCount(const std::string& text, long long& value)
{
    // The 10-digit limit keeps stoll well within its range, and the INT_MAX check then rejects
    // 9999999999 while letting 2147483647 through.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoll(text);
    return value <= INT_MAX;
}
}

CommandLine CommandLine::Parse(const std::vector<std::string>& arguments)
{
    CommandLine commandLine;
    // Help counts only when it is the sole argument; anywhere else it is read as a positional.
    if (arguments.size() == 1 &&
        (arguments[0] == "-?" || arguments[0] == "/?" || iequals(arguments[0], "--help"))) {
        commandLine.help = true;
        return commandLine;
    }

    std::vector<std::string> positional;
    for (const auto& argument : arguments) {
        long long value = 0;
        // The prefix must match exactly, including case, and its value must be digits only, so
        // "--download-timeout=" with nothing after it is an error.
        if (StartsWith(argument, CONSTANT_TimeoutOption)) {
            if (!ParseCount(argument.substr(CONSTANT_TimeoutOption.size()), value))
                throw FormatException((boost::format("Invalid option '%s'.") % argument).str());
            commandLine.settings.downloadTimeout = static_cast<long>(value);
        } else if (StartsWith(argument, CONSTANT_CaFileOption)) {
            commandLine.settings.caFile = argument.substr(CONSTANT_CaFileOption.size());
            if (commandLine.settings.caFile.empty())
                throw FormatException((boost::format("Invalid option '%s'.") % argument).str());
        } else {
            positional.push_back(argument);
        }
    }

    if (!positional.empty()) {
        long long interval = 0;
        // Spaces around the interval are trimmed, but signs, decimals and words are not accepted,
        // so "1.5" raises.
        if (!ParseCount(boost::algorithm::trim_copy(positional[0]), interval))
            throw FormatException((boost::format("Invalid interval '%s'.") % positional[0]).str());
        commandLine.interval = static_cast<int>(interval);
    }
    // Positionals after the second are ignored.
    if (positional.size() > 1) {
        const std::string unit = boost::algorithm::to_lower_copy(boost::algorithm::trim_copy(positional[1]));
        // Any unit text other than "minutes", including "hour" or a misspelling, becomes "hours".
        commandLine.unit = unit == "minutes" ? "minutes" : "hours";
    }
    return commandLine;
}

const char* CommandLine::Usage()
{
    return "updater [interval] [minutes|hours]\n"
           "\n"
           "Examples:\n"
           "updater           immediately performs a single update check\n"
           "updater 1 hour    checks for an update every hour, waiting one hour before performing the first update check\n";
}
