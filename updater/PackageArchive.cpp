/*
 * Runs tar through the current command runner to unpack the package into the target directory,
 * keeping file permissions. A nonzero status becomes a printed error showing the exit code.
 */
#include "updater/PackageArchive.h"

#include <ostream>
#include <sys/wait.h>

#include <boost/format.hpp>

#include "common/CommandRunner.h"

bool extract_package(const std::string& package, const std::string& directory, std::ostream& out, std::ostream& err)
{
    out << boost::format("Extracting package '%s' to '%s'...") % package % directory << std::endl;
    // An argument vector, not a shell line: the paths come from a server's manifest.
    const Command command = Command::Args({"tar", "-p", "-xzf", package, "--directory", directory});
    const int status = CommandRunner::Current()->Run(command, nullptr);
    if (status == 0) return true;
    // A positive status that reports a normal exit is decoded to tar's exit code, so exit 2
    // arrives as 512 and prints 2; any other status is printed unchanged.
    const int code = status > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : status;
    err << boost::format("ERROR: Failed to extract package, command '%s' exited with code %d.") % command.Display() % code
        << std::endl;
    return false;
}
