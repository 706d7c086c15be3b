#pragma once
// How the updater talks to its update server; taken from the command line.
#include <string>

struct UpdaterSettings {
    static constexpr long CONSTANT_DownloadTimeout = 300000;  // milliseconds, per package

    long downloadTimeout = CONSTANT_DownloadTimeout;
    // PEM certificates to trust for a private update server; empty means the system's.
    std::string caFile;
};
