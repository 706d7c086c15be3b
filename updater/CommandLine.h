#pragma once
// "updater [interval] [minutes|hours]", plus the settings options
// "--download-timeout=<milliseconds>" and "--ca-file=<path>" anywhere on the line.
#include <string>
#include <vector>

#include "updater/UpdaterSettings.h"

struct CommandLine {
    bool help = false;
    int interval = 0;           // 0: a single check
    std::string unit = "hours"; // "minutes" or "hours"
    UpdaterSettings settings;

    // The arguments without the program name. FormatException for an interval that is
    // not a whole number or an option without a usable value.
    static CommandLine Parse(const std::vector<std::string>& arguments);
    static const char* Usage();
};
