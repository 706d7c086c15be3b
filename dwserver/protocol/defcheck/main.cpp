// defcheck FILE: loads a protocol definition as dwserver does and reports what it
// would lack: element errors, missing or mistyped names, messages that cannot be
// built. Exit status 0 only when there is none of these.
#include <iostream>
#include <sstream>
#include <string>

#include "common/Exception.h"
#include "common/Log.h"
#include "dwserver/protocol/ZevraConfig.h"
#include "dwserver/protocol/defcheck/RequiredNameChecker.h"
#include "dwserver/protocol/defcheck/SampleMessageWriter.h"

namespace {
const char* const elementErrorMarker = "ERROR: Invalid element";

// The element error lines among the captured log lines.
int WriteElementErrors(const std::string& log, std::ostream& out)
{
    int count = 0;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find(elementErrorMarker);
        if (at == std::string::npos) continue;
        out << line.substr(at) << "\n";
        ++count;
    }
    return count;
}
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: defcheck FILE\n";
        return 2;
    }

    // The loader reports bad elements through the log; collect it instead of showing it.
    std::ostringstream log;
    Log::timestamp = false;
    Log::SetConsoleStream(&log);

    Zevra::ZevraConfig config;
    try {
        config.Load(argv[1]);
    } catch (const Exception& e) {
        Log::SetConsoleStream(&std::clog);
        std::cout << "ERROR: " << e.Message() << "\n";
        return 1;
    }

    int problems = WriteElementErrors(log.str(), std::cout);
    std::cout << "Loaded '" << argv[1] << "' (version " << std::hex << std::uppercase << config.Version() << std::dec << "): "
              << config.Fields().Count() << " fields, " << config.PropertyGroupList().size() << " property groups, "
              << config.SendTemplateList().size() << " send templates, " << config.ReceiveTemplateList().size()
              << " receive templates, " << config.DeviceCommands().size() << " device commands, "
              << config.TrxCommands().size() << " modem commands, " << config.DeviceTypeList().size() << " device types\n";

    for (const auto& line : Zevra::RequiredNameChecker(config).Check()) {
        std::cout << line << "\n";
        ++problems;
    }

    const Zevra::SampleMessageWriter writer(config);
    for (const auto& type : config.DeviceTypeList()) problems += writer.Write(*type, std::cout);

    Log::SetConsoleStream(&std::clog);
    std::cout << (problems ? std::to_string(problems) + " problem(s)" : std::string("No problems")) << "\n";
    return problems ? 1 : 0;
}
