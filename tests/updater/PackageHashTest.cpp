/*
 * Checks the file digest helper and the package verifier against files written into the test
 * environment. calc_sha1 takes a path and returns 40 upper-case hex characters, or an empty string
 * when the file cannot be read. verify_package compares that result with an expected hash,
 * ignoring case, and prints a MATCH or MISMATCH report to the stream it is given. The digest cases
 * cover an empty file, a file that holds a zero byte, and sizes on and just past the reading
 * block.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/TestEnvironment.h"
#include "updater/PackageHash.h"

namespace {
TEST(PackageHashTest, KnownDigestsInUpperCase)
{
    // Each pair is file content and its expected digest. The third content is built with an
    // explicit length of 2, so the leading zero byte is kept instead of ending the C string.
    const std::pair<std::string, const char*> cases[] = {
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {std::string("\0\xff", 2), "AA3E5DCDD77B153F2E59BD0D8794FDE33CB4E486"},
    };
    for (const auto& c : cases) {
        // The same file name is overwritten each round, so each digest covers that round's content
        // alone.
        TestEnvironment::WriteText("package.tgz", c.first);
        EXPECT_EQ(c.second, calc_sha1("package.tgz"));
    }
}

// The file is read in 5 MiB blocks: one exactly that long and one just past it.
TEST(PackageHashTest, FilesAroundTheBlockSize)
{
    // 5 * 1048576 = 5242880 bytes is one full block; the extra 123 bytes leave a short second
    // block.
    std::string content(5 * 1048576 + 123, '\0');
    // A repeating pattern, not zeros, so a block read twice or skipped changes the digest: byte 0
    // is 3, byte 1 is 10, and byte 37 is 262 mod 256 = 6.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7 + 3) % 256);
    TestEnvironment::WriteText("big.tgz", content);
    EXPECT_EQ("37E70FDECE5DE1FC137A88B73CB2F017C01BE519", calc_sha1("big.tgz"));
    // Exactly 5242880 bytes: the only read fills a whole block, and the next read meets end of
    // file with nothing left.
    TestEnvironment::WriteText("block.tgz", content.substr(0, 5 * 1048576));
    EXPECT_EQ("548E2A0659C9F5D8E24BA4696BBBED93C8750480", calc_sha1("block.tgz"));
}

TEST(PackageHashTest, UnreadableFileHasNoHash)
{
    // A missing path and a directory both give the empty string instead of throwing.
    EXPECT_EQ("", calc_sha1("missing.tgz"));
    EXPECT_EQ("", calc_sha1("."));
}

TEST(PackageHashTest, VerifyIgnoresCaseAndReportsMismatch)
{
    TestEnvironment::WriteText("package.tgz", "abc");
    struct Case {
        const char* path;
        const char* hash;
        bool match;
        const char* printed;
    };
    // The first two cases expect the same hash in lower and upper case, and both match. On a
    // mismatch the report puts the computed hash first and the expected one second.
    const Case cases[] = {
        {"package.tgz", "a9993e364706816aba3e25717850c26c9cd0d89d", true,
         "Verifying package 'package.tgz': (MATCH)\n"},
        {"package.tgz", "A9993E364706816ABA3E25717850C26C9CD0D89D", true,
         "Verifying package 'package.tgz': (MATCH)\n"},
        {"package.tgz", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709", false,
         "Verifying package 'package.tgz': (MISMATCH)\n"
         "hash: A9993E364706816ABA3E25717850C26C9CD0D89D, expected: DA39A3EE5E6B4B0D3255BFEF95601890AFD80709\n"},
        {"missing.tgz", "", false, "Verifying package 'missing.tgz': (MISMATCH)\nhash: , expected: \n"},
    };
    for (const auto& c : cases) {
        // Labels any failure with the expected hash, because the path alone does not tell the
        // cases apart.
        SCOPED_TRACE(c.hash);
        std::ostringstream out;
        // The result and the printed text are checked separately. A missing file's empty hash
        // equals the empty expected hash, yet the call still returns false and prints MISMATCH
        // with both values blank.
        EXPECT_EQ(c.match, verify_package(c.path, c.hash, out));
        EXPECT_EQ(c.printed, out.str());
    }
}
}
