/*
 * Gives the test process one temporary directory as its working directory and replaces the command
 * runner with a recorder. SetUp must run before Dir, Recorder, FreshDirectory or TearDown, since
 * they all read the shared dir and recorder.
 */
#include "tests/support/TestEnvironment.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include "common/CommandRunner.h"

namespace {
std::string dir;
std::shared_ptr<RecordingCommandRunner> recorder;
}

namespace TestEnvironment {
const std::string& Dir() { return dir; }

std::shared_ptr<RecordingCommandRunner> Recorder() { return recorder; }

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A missing or unreadable file yields an empty string, not an error.
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

FreshDirectory::FreshDirectory()
{
    static int counter = 0;
    // The counter is per process, so successive tests get case1, case2 and so on under dir.
    path_ = dir + "/case" + std::to_string(++counter);
    boost::filesystem::create_directory(path_);
    boost::filesystem::current_path(path_);
}

FreshDirectory::~FreshDirectory()
{
    boost::system::error_code ignored;
    boost::filesystem::current_path(dir, ignored);
}

void SetUp()
{
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp, and mkdtemp replaces the six X characters in
    // place.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/hubtest.XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a test directory");
    dir = pattern;
    if (chdir(dir.c_str()) != 0) throw std::runtime_error("cannot enter the test directory");
    recorder = std::make_shared<RecordingCommandRunner>();
    CommandRunner::Install(recorder);
}

void TearDown()
{
    // Any value of HUB_KEEP_TEST_DIR keeps the files. An empty dir means SetUp never ran. The
    // process moves to / before removing the tree that holds its working directory.
    if (dir.empty() || std::getenv("HUB_KEEP_TEST_DIR")) return;
    boost::system::error_code ignored;
    boost::filesystem::current_path("/", ignored);
    boost::filesystem::remove_all(dir, ignored);
}
}
