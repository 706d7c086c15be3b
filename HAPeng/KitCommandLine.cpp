#include "HAPeng/KitCommandLine.h"

#include <cstring>

namespace {

struct OptionSpec {
    const char* name;
    char shortName;  // 0: none
    bool KitCommandLineOptions::*flag;
    std::string KitCommandLineOptions::*value;
    const char* help;
};

const OptionSpec kOptions[] = {
    {"help", 0, &KitCommandLineOptions::help, nullptr, "produce help message"},
    {"version", 'v', &KitCommandLineOptions::version, nullptr, "print version string"},
    {"config", 'c', nullptr, &KitCommandLineOptions::config, "load configuration"},
    {"setup-code", 0, nullptr, &KitCommandLineOptions::setupCode,
     "write a new pairing secret (accessory.salt, accessory.verifier) from an 8-digit setup code and exit"},
    {"insecure-test-mode", 0, &KitCommandLineOptions::insecureTestMode, nullptr,
     "serve HAP without pairing or encryption, on 127.0.0.1 only (tests)"},
    {"no-advertise", 0, &KitCommandLineOptions::noAdvertise, nullptr,
     "do not announce the bridge over mDNS (tests and demos)"},
    {"hap-address", 0, nullptr, &KitCommandLineOptions::hapAddress,
     "IPv4 address the HAP service listens on (default: every interface)"},
    {"hap-port", 0, nullptr, &KitCommandLineOptions::hapPort,
     "TCP port of the HAP service (default 8020; 0 picks a free one)"},
    {"workdir", 'w', nullptr, &KitCommandLineOptions::workdir,
     "working directory for hap.ini, hap_db.json, stat_db.json, datanvs/ and the pairing secret"},
};

const OptionSpec* FindLong(const std::string& name)
{
    for (const auto& option : kOptions)
        if (name == option.name) return &option;
    return nullptr;
}

const OptionSpec* FindShort(char name)
{
    for (const auto& option : kOptions)
        if (option.shortName != 0 && option.shortName == name) return &option;
    return nullptr;
}

}  // namespace

std::string KitCommandLine::Usage()
{
    std::string text = "Options:\n";
    for (const auto& option : kOptions) {
        std::string left = "  ";
        if (option.shortName != 0) left += std::string("-") + option.shortName + " [ --" + option.name + " ]";
        else left += std::string("--") + option.name;
        if (option.value) left += " arg";
        if (left.size() < 26) left.resize(26, ' ');
        else left += "\n" + std::string(26, ' ');
        text += left + option.help + "\n";
    }
    return text;
}

bool KitCommandLine::Parse(int argc, const char* const* argv, KitCommandLineOptions& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const OptionSpec* option = nullptr;
        std::string value;
        bool hasValue = false;
        if (word.rfind("--", 0) == 0 && word.size() > 2) {
            const std::size_t equals = word.find('=');
            option = FindLong(word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2));
            if (equals != std::string::npos) {
                value = word.substr(equals + 1);
                hasValue = true;
            }
        } else if (word.size() >= 2 && word[0] == '-' && word[1] != '-') {
            option = FindShort(word[1]);
            if (word.size() > 2) {
                value = word.substr(2);
                hasValue = true;
            }
        } else {
            error = "unexpected argument '" + word + "'";
            return false;
        }
        if (!option) {
            error = "unrecognised option '" + word + "'";
            return false;
        }
        if (option->flag) {
            if (hasValue) {
                error = "option '--" + std::string(option->name) + "' takes no value";
                return false;
            }
            options.*(option->flag) = true;
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                error = "option '--" + std::string(option->name) + "' needs a value";
                return false;
            }
            value = argv[++i];
        }
        options.*(option->value) = value;
    }
    return true;
}
