// kitserver's own command-line parser: the forms it takes and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HAPeng/KitCommandLine.h"

namespace {

KitCommandLineOptions Options(std::string config, std::string setupCode, std::string hapAddress, std::string hapPort,
                              std::string workdir, bool insecure = false, bool noAdvertise = false, bool help = false,
                              bool version = false)
{
    KitCommandLineOptions o;
    o.config = config;
    o.setupCode = setupCode;
    o.hapAddress = hapAddress;
    o.hapPort = hapPort;
    o.workdir = workdir;
    o.insecureTestMode = insecure;
    o.noAdvertise = noAdvertise;
    o.help = help;
    o.version = version;
    return o;
}

bool Parse(const std::vector<const char*>& args, KitCommandLineOptions& options, std::string& error)
{
    std::vector<const char*> argv{"kitserver"};
    argv.insert(argv.end(), args.begin(), args.end());
    return KitCommandLine::Parse(static_cast<int>(argv.size()), argv.data(), options, error);
}

std::string Joined(const std::vector<const char*>& args)
{
    std::string text;
    for (const char* a : args) text += std::string(a) + " ";
    return text;
}

}  // namespace

TEST(KitCommandLine, TakesLongShortAndJoinedForms)
{
    const std::vector<std::pair<std::vector<const char*>, KitCommandLineOptions>> cases = {
        {{}, Options("", "", "", "", "")},
        {{"--config", "s.json", "--hap-port", "0"}, Options("s.json", "", "", "0", "")},
        {{"--config=s.json", "--hap-address=127.0.0.1"}, Options("s.json", "", "127.0.0.1", "", "")},
        {{"-c", "a", "-w", "/tmp/x"}, Options("a", "", "", "", "/tmp/x")},
        {{"-ca", "-w/tmp/x"}, Options("a", "", "", "", "/tmp/x")},
        {{"--setup-code", "123-45-678"}, Options("", "123-45-678", "", "", "")},
        {{"--insecure-test-mode", "--no-advertise"}, Options("", "", "", "", "", true, true)},
        {{"--help"}, Options("", "", "", "", "", false, false, true)},
        {{"-v"}, Options("", "", "", "", "", false, false, false, true)},
        // A value may itself look like an option: it is taken as the value.
        {{"--config", "--help"}, Options("--help", "", "", "", "")},
    };
    for (const auto& [args, want] : cases) {
        KitCommandLineOptions got;
        std::string error;
        ASSERT_TRUE(Parse(args, got, error)) << Joined(args) << error;
        EXPECT_EQ(got.config, want.config) << Joined(args);
        EXPECT_EQ(got.setupCode, want.setupCode) << Joined(args);
        EXPECT_EQ(got.hapAddress, want.hapAddress) << Joined(args);
        EXPECT_EQ(got.hapPort, want.hapPort) << Joined(args);
        EXPECT_EQ(got.workdir, want.workdir) << Joined(args);
        EXPECT_EQ(got.insecureTestMode, want.insecureTestMode) << Joined(args);
        EXPECT_EQ(got.noAdvertise, want.noAdvertise) << Joined(args);
        EXPECT_EQ(got.help, want.help) << Joined(args);
        EXPECT_EQ(got.version, want.version) << Joined(args);
    }
}

TEST(KitCommandLine, RefusesWithAReason)
{
    const std::vector<std::vector<const char*>> cases = {
        {"--config"}, {"-c"}, {"--no-such-option"}, {"-x"}, {"--insecure-test-mode=yes"}, {"stray"}, {"--"}, {"-"},
    };
    for (const auto& args : cases) {
        KitCommandLineOptions options;
        std::string error;
        EXPECT_FALSE(Parse(args, options, error)) << Joined(args);
        EXPECT_FALSE(error.empty()) << Joined(args);
    }
}

TEST(KitCommandLine, UsageNamesEveryOption)
{
    const std::string usage = KitCommandLine::Usage();
    for (const char* name : {"--help", "--version", "--config", "--setup-code", "--insecure-test-mode", "--no-advertise",
                             "--hap-address", "--hap-port", "--workdir"})
        EXPECT_NE(usage.find(name), std::string::npos) << name;
}
