/*
 * Tests extract_package in two ways. The process's recording runner checks the exact tar command,
 * its quoting and its messages. A real runner unpacks an actual archive and fails on a file that
 * is not one.
 */
#include <gtest/gtest.h>

#include <sstream>

#include <boost/filesystem.hpp>

#include "common/CommandRunner.h"
#include "tests/support/TestEnvironment.h"
#include "updater/PackageArchive.h"

namespace {
TEST(PackageArchiveTest, RunsTarAsAnArgumentVector)
{
    std::ostringstream out, err;
    EXPECT_TRUE(extract_package("server/.1.0.download/package.tgz", "server/.1.0.download", out, err));
    // Outside text reaches tar as single arguments, never through a shell.
    EXPECT_TRUE(extract_package("a b;rm -rf x.tgz", "d$(x)", out, err));
    const std::vector<std::string> expected = {
        "tar -p -xzf server/.1.0.download/package.tgz --directory server/.1.0.download",
        "tar -p -xzf 'a b;rm -rf x.tgz' --directory 'd$(x)'",
    };
    EXPECT_EQ(expected, TestEnvironment::Recorder()->Commands());
    EXPECT_EQ("Extracting package 'server/.1.0.download/package.tgz' to 'server/.1.0.download'...\n"
              "Extracting package 'a b;rm -rf x.tgz' to 'd$(x)'...\n",
              out.str());
    EXPECT_EQ("", err.str());
}

TEST(PackageArchiveTest, NonZeroExitIsReportedWithItsCode)
{
    // 2 << 8 is a wait status whose exit code is 2, which the error message reports.
    TestEnvironment::Recorder()->SetResult(2 << 8, "");
    std::ostringstream out, err;
    EXPECT_FALSE(extract_package("p.tgz", "d", out, err));
    EXPECT_EQ("ERROR: Failed to extract package, command 'tar -p -xzf p.tgz --directory d' exited with code 2.\n",
              err.str());
}

TEST(PackageArchiveTest, UnpacksARealArchive)
{
    // From here on this test runs real commands, starting with tar to build package.tgz from
    // content/.
    CommandRunner::Install(std::make_shared<SystemCommandRunner>());
    boost::filesystem::create_directories("content/bin");
    TestEnvironment::WriteText("content/bin/dwserver", "program");
    std::string ignored;
    ASSERT_EQ(0, CommandRunner::Current()->Run(Command::Args({"tar", "-czf", "package.tgz", "-C", "content", "."}), &ignored));
    boost::filesystem::create_directories("target");

    std::ostringstream out, err;
    EXPECT_TRUE(extract_package("package.tgz", "target", out, err));
    EXPECT_EQ("program", TestEnvironment::ReadText("target/bin/dwserver"));

    TestEnvironment::WriteText("corrupt.tgz", "not an archive");
    EXPECT_FALSE(extract_package("corrupt.tgz", "target", out, err));
    // The expectation relies on tar exiting with code 2 for text that is not a gzip archive. err
    // holds only this line because the successful extraction wrote nothing there.
    EXPECT_EQ("ERROR: Failed to extract package, command 'tar -p -xzf corrupt.tgz --directory target' exited with code 2.\n",
              err.str());
}
}
