// updater: stages newer server and configuration versions from the update server.
#include <iostream>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "updater/CheckSchedule.h"
#include "updater/CommandLine.h"
#include "updater/UpdateCheck.h"

int main(int argc, char** argv)
{
    CommandLine commandLine;
    try {
        commandLine = CommandLine::Parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Exception& e) {
        std::cerr << "ERROR: " << e.Message() << std::endl << std::endl << CommandLine::Usage();
        return 1;
    }
    if (commandLine.help) {
        std::cout << CommandLine::Usage();
        return 0;
    }

    // The updater runs in the hub's directory: it reports on its own output only and
    // never opens the log, whose files there are the hub's.
    return RunChecks(commandLine.interval, commandLine.unit, std::cout,
                     [&] { CheckForUpdate(commandLine.settings, std::cout, std::cerr); });
}
