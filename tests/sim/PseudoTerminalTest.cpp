// The terminal the hub opens: published by a symlink that goes away again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Exception.h"
#include "sim/PseudoTerminal.h"
#include "tests/support/TestEnvironment.h"

using namespace trxsim;

namespace {
// lstat looks at the link itself, not its target, so a dangling link still counts and a missing
// path gives false.
bool IsLink(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}
}

TEST(PseudoTerminalTest, LinkLeadsToTheMasterAndIsRemovedAtTheEnd)
{
    TestEnvironment::FreshDirectory directory;
    {
        PseudoTerminal terminal("ttyTRX");
        ASSERT_TRUE(IsLink("ttyTRX"));
        const int master = terminal.TakeMaster();
        // Opening by the link reaches the terminal the hub would use; O_NOCTTY keeps it from
        // becoming the test process's controlling terminal.
        const int hub = open("ttyTRX", O_RDWR | O_NOCTTY);
        ASSERT_GE(hub, 0);
        const unsigned char frame[] = {0x02, 0x60};
        ASSERT_EQ(write(hub, frame, sizeof frame), 2);
        pollfd ready{master, POLLIN, 0};
        // Waits up to five seconds for the master to become readable.
        ASSERT_EQ(poll(&ready, 1, 5000), 1);
        unsigned char got[8];
        EXPECT_EQ(read(master, got, sizeof got), 2) << "raw: no line editing, no echo";
        EXPECT_EQ(got[1], 0x60);
        close(hub);
        close(master);
    }
    // Once the terminal object is gone, the link is gone too.
    EXPECT_FALSE(IsLink("ttyTRX"));
}

TEST(PseudoTerminalTest, ReplacesAStaleLinkButNoOtherFile)
{
    TestEnvironment::FreshDirectory directory;
    // A dangling link to a path that does not exist, which the constructor replaces.
    ASSERT_EQ(symlink("/nonexistent/pts", "stale"), 0);
    {
        PseudoTerminal terminal("stale");
        char target[256] = {};
        ASSERT_GT(readlink("stale", target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), terminal.SlavePath());
    }
    TestEnvironment::WriteText("plain", "x");
    // A regular file of the same name makes the constructor throw, and the file is left as it was.
    EXPECT_THROW(PseudoTerminal("plain"), Exception);
    EXPECT_EQ(TestEnvironment::ReadText("plain"), "x");
}
