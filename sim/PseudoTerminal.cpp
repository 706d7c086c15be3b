/*
 * Opens a pseudo-terminal master, opens its slave in raw mode at 19200 baud, and publishes the
 * slave's path as a symlink at the requested path. The destructor removes the symlink only while
 * it still points at this slave, then closes whichever descriptors are still held. TakeMaster
 * hands the master descriptor on, after which the destructor leaves it alone.
 */
#include "sim/PseudoTerminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "common/Exception.h"

namespace trxsim {

namespace {
// Reads errno for its text, so it must be called straight after the failing call, before anything
// else can change errno.
[[noreturn]] void Fail(const std::string& what)
{
    throw Exception(what + ": " + std::strerror(errno));
}
}

PseudoTerminal::PseudoTerminal(const std::string& linkPath) : linkPath_(linkPath)
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) Fail("Cannot open a pseudo-terminal");
    // A throwing constructor runs no destructor, so the catch closes what was opened so far before
    // rethrowing.
    try {
        if (grantpt(master_) != 0 || unlockpt(master_) != 0) Fail("Cannot unlock the pseudo-terminal");
        char name[256];
        if (ptsname_r(master_, name, sizeof name) != 0) Fail("Cannot name the pseudo-terminal");
        slavePath_ = name;
        slave_ = open(name, O_RDWR | O_NOCTTY);
        if (slave_ < 0) Fail("Cannot open " + slavePath_);
        termios settings;
        if (tcgetattr(slave_, &settings) != 0) Fail("Cannot read the line settings of " + slavePath_);
        cfmakeraw(&settings);
        cfsetispeed(&settings, B19200);
        cfsetospeed(&settings, B19200);
        if (tcsetattr(slave_, TCSANOW, &settings) != 0) Fail("Cannot set the line settings of " + slavePath_);

        struct stat status;
        // lstat examines the path itself, so a dangling symlink is found and replaced rather than
        // followed.
        if (lstat(linkPath.c_str(), &status) == 0) {
            if (!S_ISLNK(status.st_mode)) throw Exception("'" + linkPath + "' exists and is not a symlink");
            if (unlink(linkPath.c_str()) != 0) Fail("Cannot replace '" + linkPath + "'");
        }
        if (symlink(slavePath_.c_str(), linkPath.c_str()) != 0) Fail("Cannot create the symlink '" + linkPath + "'");
        linked_ = true;
    } catch (...) {
        if (slave_ >= 0) close(slave_);
        close(master_);
        throw;
    }
}

PseudoTerminal::~PseudoTerminal()
{
    if (linked_) {
        // Only our own link goes: another process may have taken the path since.
        char target[256];
        // readlink writes no terminator, so the string is built from the returned length; a target
        // too long for the buffer is cut short, fails to match and leaves the link in place.
        const ssize_t length = readlink(linkPath_.c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == slavePath_) unlink(linkPath_.c_str());
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
}

int PseudoTerminal::TakeMaster()
{
    // Setting master_ to -1 keeps the destructor from closing the descriptor now owned elsewhere.
    const int master = master_;
    master_ = -1;
    return master;
}

}  // namespace trxsim
