#pragma once
// kitserver's command line. Hand-parsed: an options library would be one more shared
// object resident for the life of the bridge, for nine options read once.
#include <string>

struct KitCommandLineOptions {
    bool help = false;
    bool version = false;
    bool insecureTestMode = false;
    bool noAdvertise = false;
    // Empty when not given.
    std::string config;
    std::string setupCode;
    std::string hapAddress;
    std::string hapPort;
    std::string workdir;
};

class KitCommandLine {
public:
    // Takes "--name value", "--name=value", and "-c value" / "-cvalue" for the short
    // forms; false with a reason for anything else.
    static bool Parse(int argc, const char* const* argv, KitCommandLineOptions& options, std::string& error);
    static std::string Usage();
};
