// The real updater program against a loopback update server, in a temporary hub tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "tests/net/TestCertificate.h"
#include "tests/support/TestEnvironment.h"
#include "tests/updater/HubTree.h"

namespace {
namespace fs = boost::filesystem;
using Text = std::vector<std::string>;

// Appends b to a and returns the joined list. Because a is taken by value, the caller's list is
// left alone and calls can be chained with +, which is how the expected outputs below are built.
Text operator+(Text a, const Text& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class UpdaterEndToEndTest : public testing::Test {
protected:
    // Every test starts from a hub with server at 1.0 and config at 2.0. config's published
    // manifest is also 2.0, with an empty package, so config normally reports no update and each
    // test can focus on server.
    void SetUp() override
    {
        UnsetProxyVariables();
        hub.Install("server", "1.0");
        hub.Install("config", "2.0");
        hub.Publish("config", "2.0", "");
        package = HubTree::MakePackage({{"bin/dwserver", "new server"}, {"etc/hub.conf", "port=80"}});
    }

    static std::string Staging(const std::string& name, const std::string& version)
    {
        return name + "/." + version + ".download";
    }

    // Each helper below returns the lines printed for one stage and builds on the one before it. A
    // test composes its expected output by joining them in order.
    Text Checking(const std::string& name) const { return {"Checking for update to '" + name + "' at " + hub.ManifestUrl(name) + "..."}; }

    // available picks the verdict printed at the end of the version comparison line.
    Text Compared(const std::string& name, const std::string& local, const std::string& server, bool available) const
    {
        return Checking(name) + Text{"Local version: '" + local + "', server version: '" + server + "' -> " +
                                     (available ? "UPDATE AVAILABLE" : "NO UPDATE")};
    }

    Text NoUpdate(const std::string& name, const std::string& local, const std::string& server) const
    {
        return Compared(name, local, server, false) + Text{"No update available."};
    }

    // The package is downloaded as package.tgz inside the staging directory, not into the final
    // version directory.
    Text Downloading(const std::string& name, const std::string& local, const std::string& version) const
    {
        const std::string staged = Staging(name, version) + "/package.tgz";
        return Compared(name, local, version, true) +
               Text{"Attempting to download updated version '" + version + "'...",
                    "Downloading package from \"" + hub.PackageUrl(name, version) + "\" to " + staged + "..."};
    }

    // The manifest is saved under the version directory and then copied to update.xml one level
    // up. These two lines also appear on their own when only update.xml needs refreshing.
    Text Installing(const std::string& name, const std::string& version) const
    {
        const std::string manifest = name + "/" + version + "/manifest.xml";
        return {"Saving manifest from '" + hub.ManifestUrl(name) + "' to " + manifest + "...",
                "Copying " + manifest + " to " + name + "/update.xml..."};
    }

    // The full successful sequence: download, verification with MATCH, extraction into the staging
    // directory, manifest installation and a closing success line.
    Text Staged(const std::string& name, const std::string& local, const std::string& version) const
    {
        const std::string staging = Staging(name, version);
        return Downloading(name, local, version) +
               Text{"Verifying package '" + staging + "/package.tgz': (MATCH)",
                    "Extracting package '" + staging + "/package.tgz' to '" + staging + "'..."} +
               Installing(name, version) + Text{"Update successfully downloaded."};
    }

    // The whole standard output after its time-stamped first line and the blank after it.
    static void ExpectOutput(const ChildResult& result, const Text& expected)
    {
        // The first line carries a time stamp, so it is matched by pattern. The second must be
        // blank, and only the lines after it are compared exactly.
        const Text lines = Lines(result.out);
        // ASSERT returns from the helper when fewer than two lines came out, before lines[1] could
        // be read out of range.
        ASSERT_GE(lines.size(), 2u) << result.out;
        // The pattern is a four-digit year, a three-letter month name with a capital first letter,
        // a two-digit day and an eight-character time.
        EXPECT_THAT(lines[0], testing::MatchesRegex("Checking for update at [0-9]{4}-[A-Z][a-z]{2}-[0-9]{2} [0-9:]{8}\\.\\.\\."));
        EXPECT_EQ("", lines[1]);
        EXPECT_EQ(expected, Text(lines.begin() + 2, lines.end())) << result.out;
        EXPECT_FALSE(result.timedOut);
        // Every run checked through this helper must exit with code 0, including runs that report
        // errors on standard error.
        EXPECT_EQ(0, result.exitCode);
    }

    // What a hub holds before any update: the two manifests; the updater writes no log.
    static std::set<std::string> Untouched()
    {
        return {"config", "config/manifest.xml", "server", "server/manifest.xml"};
    }

    // hub is initialized from server, and members are constructed in declaration order, so server
    // must stay declared before hub.
    LoopbackHttpServer server;
    HubTree hub{server};
    std::string package;
};

TEST_F(UpdaterEndToEndTest, NewerVersionIsStagedAndAnnounced)
{
    // Publish returns the manifest text served, which is later compared byte for byte with both
    // saved copies.
    const std::string manifest = hub.Publish("server", "1.0.0.1", package);
    const ChildResult result = hub.RunUpdater();

    // Components are checked server first, then config, and a blank line follows each component's
    // block.
    ExpectOutput(result, Staged("server", "1.0", "1.0.0.1") + Text{""} + NoUpdate("config", "2.0", "2.0") + Text{""});
    EXPECT_EQ(Text{}, ErrorLines(result.err));
    // The staging directory appears nowhere in the expected set, so it must be gone after a
    // successful update.
    std::set<std::string> expected = Untouched();
    expected.insert({"server/update.xml", "server/1.0.0.1", "server/1.0.0.1/package.tgz", "server/1.0.0.1/manifest.xml",
                     "server/1.0.0.1/bin", "server/1.0.0.1/bin/dwserver", "server/1.0.0.1/etc",
                     "server/1.0.0.1/etc/hub.conf"});
    EXPECT_EQ(expected, HubTree::Entries());
    EXPECT_EQ("new server", TestEnvironment::ReadText("server/1.0.0.1/bin/dwserver"));
    EXPECT_EQ(package, TestEnvironment::ReadText("server/1.0.0.1/package.tgz"));
    EXPECT_EQ(manifest, TestEnvironment::ReadText("server/1.0.0.1/manifest.xml"));
    EXPECT_EQ(manifest, TestEnvironment::ReadText("server/update.xml"));
    // The manifest is fetched once: what gets written is the text that was checked.
    EXPECT_EQ(1, server.CountRequests("/updates/server/manifest.xml"));
    // Exactly one download of the package.
    EXPECT_EQ(1, server.CountRequests("/updates/server/1.0.0.1/package.tgz"));
}

// The updater runs in the hub's directory: the hub's log there stays as it was, and
// the updater's standard error holds nothing but errors.
TEST_F(UpdaterEndToEndTest, HubLogIsNotTouched)
{
    const std::string hubLog = "12:00:00.000 1 the hub's own line\n";
    TestEnvironment::WriteText("dwserver1.log", hubLog);
    hub.Publish("server", "1.0.0.1", package);
    const ChildResult result = hub.RunUpdater();
    EXPECT_EQ(0, result.exitCode);
    // An empty standard error, not merely one without error lines, shows the updater wrote nothing
    // else there.
    EXPECT_EQ("", result.err);
    EXPECT_EQ(hubLog, TestEnvironment::ReadText("dwserver1.log"));
    EXPECT_FALSE(fs::exists("dwserver2.log"));
}

TEST_F(UpdaterEndToEndTest, SecondRunKeepsACurrentUpdateManifest)
{
    hub.Publish("server", "1.0.0.1", package);
    ASSERT_EQ(0, hub.RunUpdater().exitCode);
    // Same name and version as the published manifest but a different third argument, so any
    // rewrite of update.xml would show in the comparison below.
    const std::string kept = HubTree::ManifestXml("server", "1.0.0.1", "KEPT", hub.BaseUrl());
    TestEnvironment::WriteText("server/update.xml", kept);
    const auto before = HubTree::Entries();

    const ChildResult result = hub.RunUpdater();
    ExpectOutput(result, Compared("server", "1.0", "1.0.0.1", true) + Text{"Update already downloaded.", ""} +
                             NoUpdate("config", "2.0", "2.0") + Text{""});
    EXPECT_EQ(kept, TestEnvironment::ReadText("server/update.xml"));
    EXPECT_EQ(before, HubTree::Entries());
    // Still one package request across both runs.
    EXPECT_EQ(1, server.CountRequests("/updates/server/1.0.0.1/package.tgz"));
}

TEST_F(UpdaterEndToEndTest, MissingOlderOrInvalidUpdateManifestIsRefreshed)
{
    const std::string manifest = hub.Publish("server", "1.0.0.1", package);
    ASSERT_EQ(0, hub.RunUpdater().exitCode);

    struct Case {
        const char* name;
        std::string content;  // empty: no update.xml
        Text errors;
    };
    // An absent, an older and an unparsable update.xml all lead to the manifest being saved again.
    // Only the unparsable one also produces an error line.
    const Case cases[] = {
        {"absent", "", {}},
        {"older", HubTree::ManifestXml("server", "1.0.0.0", "OLD", hub.BaseUrl()), {}},
        {"invalid", "<Manifest",
         {"ERROR: Invalid existing update manifest name 'server' from '" + hub.ManifestUrl("server") +
          "': An XML error has occurred."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // boost::filesystem::remove returns false instead of throwing when the file does not
        // exist, so the absent case needs no guard.
        fs::remove("server/update.xml");
        if (!c.content.empty()) TestEnvironment::WriteText("server/update.xml", c.content);
        // The version directory's manifest is spoiled first, so the test can see that it is
        // rewritten as well as update.xml.
        TestEnvironment::WriteText("server/1.0.0.1/manifest.xml", "stale");

        const ChildResult result = hub.RunUpdater();
        ExpectOutput(result, Compared("server", "1.0", "1.0.0.1", true) +
                                 Text{"Update already downloaded.", "An update to the local manifest update.xml is needed."} +
                                 Installing("server", "1.0.0.1") + Text{""} + NoUpdate("config", "2.0", "2.0") + Text{""});
        EXPECT_EQ(c.errors, ErrorLines(result.err));
        EXPECT_EQ(manifest, TestEnvironment::ReadText("server/update.xml"));
        EXPECT_EQ(manifest, TestEnvironment::ReadText("server/1.0.0.1/manifest.xml"));
    }
    // None of the refreshes downloads the package again; the single request comes from the first
    // run.
    EXPECT_EQ(1, server.CountRequests("/updates/server/1.0.0.1/package.tgz"));
}

TEST_F(UpdaterEndToEndTest, NothingHappensWhenTheServerIsNotNewer)
{
    // Each pair is the local version, then the server version, and the server's is never newer.
    // "2.10" against "2.9" shows that pieces are compared as numbers, not as text.
    const std::pair<const char*, const char*> cases[] = {
        {"1.0", "1.0"},
        {"2.10", "2.9"},
        // The local version's fifth piece does not count (a server's may not exist at all).
        {"1.0.0.0.5", "1.0.0.0"},
        {"1.0.0.2", "1.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // Install overwrites the local server version each round, and Publish replaces the
        // server's.
        hub.Install("server", c.first);
        hub.Publish("server", c.second, package);
        const ChildResult result = hub.RunUpdater();
        ExpectOutput(result, NoUpdate("server", c.first, c.second) + Text{""} + NoUpdate("config", "2.0", "2.0") + Text{""});
        EXPECT_EQ(Untouched(), HubTree::Entries());
    }
    // Four rounds, each fetching the server and config manifests, make 4 * 2 = 8 requests, so no
    // package was ever requested.
    EXPECT_EQ(8u, server.Requests().size());
}

TEST_F(UpdaterEndToEndTest, HashMismatchRemovesTheDownloadAndTheNextCheckTriesAgain)
{
    // This is the hash of other content, so the package can never match it.
    const std::string wrong = HubTree::Sha1("something else");
    hub.Publish("server", "1.0.0.1", package, wrong);
    const std::string staging = Staging("server", "1.0.0.1");

    // After a mismatch the staging directory is removed. The second run therefore downloads again
    // instead of reporting the update as already downloaded.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const ChildResult result = hub.RunUpdater();
        ExpectOutput(result, Downloading("server", "1.0", "1.0.0.1") +
                                 Text{"Verifying package '" + staging + "/package.tgz': (MISMATCH)",
                                      "hash: " + HubTree::Sha1(package) + ", expected: " + wrong,
                                      "Removing invalid download directory: " + staging, ""} +
                                 NoUpdate("config", "2.0", "2.0") + Text{""});
        EXPECT_EQ(Untouched(), HubTree::Entries());
        // The request count equals the run number: one new download per run.
        EXPECT_EQ(run, server.CountRequests("/updates/server/1.0.0.1/package.tgz"));
    }
}

TEST_F(UpdaterEndToEndTest, LowercaseHashMatches)
{
    std::string hash = HubTree::Sha1(package);
    // Lower-cases the hash one byte at a time. The unsigned char cast keeps std::tolower defined
    // for bytes above 127.
    for (auto& c : hash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    hub.Publish("server", "1.0.0.1", package, hash);
    const ChildResult result = hub.RunUpdater();
    ExpectOutput(result, Staged("server", "1.0", "1.0.0.1") + Text{""} + NoUpdate("config", "2.0", "2.0") + Text{""});
    EXPECT_EQ("new server", TestEnvironment::ReadText("server/1.0.0.1/bin/dwserver"));
}

TEST_F(UpdaterEndToEndTest, CorruptArchiveIsRemoved)
{
    // Publish is given no hash here, and verification prints MATCH, so the failure comes from
    // extraction alone.
    hub.Publish("server", "1.0.0.1", "this is not a gzip tar archive");
    const std::string staging = Staging("server", "1.0.0.1");
    const ChildResult result = hub.RunUpdater();
    ExpectOutput(result, Downloading("server", "1.0", "1.0.0.1") +
                             Text{"Verifying package '" + staging + "/package.tgz': (MATCH)",
                                  "Extracting package '" + staging + "/package.tgz' to '" + staging + "'...",
                                  "Removing invalid download directory: " + staging, ""} +
                             NoUpdate("config", "2.0", "2.0") + Text{""});
    // tar's exit code 2 is reported on standard error. Standard output only shows the staging
    // directory being removed.
    EXPECT_EQ(Text{"ERROR: Failed to extract package, command 'tar -p -xzf " + staging + "/package.tgz --directory " +
                   staging + "' exited with code 2."},
              ErrorLines(result.err));
    EXPECT_EQ(Untouched(), HubTree::Entries());
}

TEST_F(UpdaterEndToEndTest, UnusableServerManifestSkipsOnlyThatComponent)
{
    const std::string url = hub.ManifestUrl("server");
    const std::string invalid = "ERROR: Invalid update manifest name 'server' from '" + url + "': ";
    const std::string badVersion = invalid + "An XML error has occurred in file 'manifest.xml'. Invalid attribute: 'Version'.";
    // Each pair is the reply body for server's manifest and the single error line expected for it.
    // In every case the updater skips server and still checks config.
    const std::pair<std::string, std::string> cases[] = {
        {"", "ERROR: Failed to acquire update manifest name 'server' from '" + url + "'"},
        {"<Manifest Name=\"server\"", invalid + "An XML error has occurred."},
        {"<Manifest Name=\"server\" Version=\"1.0.0.1\" Url=\"" + hub.BaseUrl() + "\" />",
         invalid + "An XML error has occurred in file 'manifest.xml'. Missing attribute: 'PackageHash'."},
        {HubTree::ManifestXml("config", "1.0.0.1", "H", hub.BaseUrl()),
         "ERROR: Update manifest name 'config' does not match local manifest name 'server'"},
        // A version names a directory: nothing but numbers gets that far.
        {HubTree::ManifestXml("server", "../../escaped", "H", hub.BaseUrl()), badVersion},
        {HubTree::ManifestXml("server", "1.0.0.1/../../../escaped", "H", hub.BaseUrl()), badVersion},
        {HubTree::ManifestXml("server", "/tmp/escaped", "H", hub.BaseUrl()), badVersion},
        {HubTree::ManifestXml("server", "9.0.0.0.1", "H", hub.BaseUrl()), badVersion},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // Route replaces the reply for this path each round, so all rounds share one server.
        server.Route("/updates/server/manifest.xml", CannedReply::Ok(c.first));
        const ChildResult result = hub.RunUpdater();
        ExpectOutput(result, Checking("server") + Text{""} + NoUpdate("config", "2.0", "2.0") + Text{""});
        EXPECT_EQ(Text{c.second}, ErrorLines(result.err));
        EXPECT_EQ(Untouched(), HubTree::Entries());
    }
    // None of the path-like versions created anything outside the hub.
    EXPECT_FALSE(fs::exists("../escaped"));
    EXPECT_FALSE(fs::exists("../../escaped"));
    EXPECT_FALSE(fs::exists("/tmp/escaped"));
    // Only manifests were requested, so no rejected manifest led to a package download.
    for (const auto& request : server.Requests()) EXPECT_THAT(request.target, testing::EndsWith("/manifest.xml"));
}

TEST_F(UpdaterEndToEndTest, WebErrorEndsTheWholeCheck)
{
    // Unlike a bad manifest, an HTTP error status stops the whole run: config's manifest is never
    // requested.
    server.Route("/updates/server/manifest.xml", CannedReply::Status(404, "Not Found"));
    const ChildResult result = hub.RunUpdater();
    // Output ends after the first checking line with no trailing blank, yet ExpectOutput still
    // requires exit code 0.
    ExpectOutput(result, Checking("server"));
    EXPECT_EQ(Text{"ERROR: The server returned status code (404): Not Found"}, ErrorLines(result.err));
    EXPECT_EQ(0, server.CountRequests("/updates/config/manifest.xml"));
    EXPECT_EQ(Untouched(), HubTree::Entries());
}

TEST_F(UpdaterEndToEndTest, InterruptedDownloadLeavesNothingThatLooksFinished)
{
    // Pseudo-random bytes from a linear congruential step. Each byte is the top 8 bits of the
    // 32-bit state, which wraps modulo 2^32 as unsigned arithmetic.
    std::string noise(20000, '\0');
    unsigned state = 1;
    for (auto& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    const std::string big = HubTree::MakePackage({{"bin/dwserver", noise}});
    hub.Publish("server", "1.0.0.1", big);
    CannedReply cut = CannedReply::Ok(big);
    // sentBytes makes the server stop after half the body, so the client sees the transfer end
    // early.
    cut.sentBytes = big.size() / 2;
    server.Route("/updates/server/1.0.0.1/package.tgz", cut);

    const ChildResult result = hub.RunUpdater();
    ExpectOutput(result, Downloading("server", "1.0", "1.0.0.1") +
                             Text{"Removing invalid download directory: " + Staging("server", "1.0.0.1")});
    const Text errors = ErrorLines(result.err);
    ASSERT_EQ(1u, errors.size());
    // Only the start of the message is compared.
    EXPECT_THAT(errors[0], testing::StartsWith("ERROR: transfer closed with"));
    EXPECT_EQ(Untouched(), HubTree::Entries());

    // With a full reply the next run succeeds from scratch, and the extracted file matches the
    // noise byte for byte.
    server.Route("/updates/server/1.0.0.1/package.tgz", CannedReply::Ok(big));
    ExpectOutput(hub.RunUpdater(), Staged("server", "1.0", "1.0.0.1") + Text{""} + NoUpdate("config", "2.0", "2.0") + Text{""});
    EXPECT_EQ(noise, TestEnvironment::ReadText("server/1.0.0.1/bin/dwserver"));
}

TEST_F(UpdaterEndToEndTest, LeftoverStagingDirectoryIsStartedAfresh)
{
    // A staging directory holding an extra file, as a killed run might leave behind.
    fs::create_directories(Staging("server", "1.0.0.1"));
    TestEnvironment::WriteText(Staging("server", "1.0.0.1") + "/leftover", "from a killed run");
    hub.Publish("server", "1.0.0.1", package);
    ExpectOutput(hub.RunUpdater(), Staged("server", "1.0", "1.0.0.1") + Text{""} + NoUpdate("config", "2.0", "2.0") + Text{""});
    // The leftover file is in neither the final directory nor the staging directory, so staging
    // was emptied before the new download.
    EXPECT_FALSE(fs::exists("server/1.0.0.1/leftover"));
    EXPECT_FALSE(fs::exists(Staging("server", "1.0.0.1")));
}

TEST_F(UpdaterEndToEndTest, SlowDownloadObeysTheTimeoutOption)
{
    hub.Publish("server", "1.0.0.1", package);
    CannedReply slow = CannedReply::Ok(package);
    // The reply waits 10000 ms, well beyond the limit the option sets below, so the download is
    // abandoned and its staging directory removed.
    slow.delay = std::chrono::milliseconds(10000);
    server.Route("/updates/server/1.0.0.1/package.tgz", slow);

    const ChildResult result = hub.RunUpdater({"--download-timeout=300"});
    ExpectOutput(result, Downloading("server", "1.0", "1.0.0.1") +
                             Text{"Removing invalid download directory: " + Staging("server", "1.0.0.1")});
    const Text errors = ErrorLines(result.err);
    ASSERT_EQ(1u, errors.size());
    EXPECT_THAT(errors[0], testing::StartsWith("ERROR: Operation timed out after"));
    EXPECT_EQ(Untouched(), HubTree::Entries());
}

TEST_F(UpdaterEndToEndTest, MissingLocalManifestFetchesNothing)
{
    // With config's local manifest gone, the run stops before any request, even for server, which
    // is checked first. The output holds only the time-stamped line and the blank after it.
    fs::remove("config/manifest.xml");
    const ChildResult result = hub.RunUpdater();
    ExpectOutput(result, {});
    EXPECT_EQ(Text{"ERROR: Unable to find file 'config/manifest.xml'."}, ErrorLines(result.err));
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(UpdaterEndToEndTest, UnreachableServerIsAnError)
{
    // A server is opened and closed inside this block only to obtain a port that nothing listens
    // on afterwards.
    unsigned short closed = 0;
    {
        LoopbackHttpServer gone;
        closed = gone.Port();
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(closed) + "/updates";
    // server's local manifest is rewritten to point at the closed port instead of the test server.
    TestEnvironment::WriteText("server/manifest.xml", HubTree::ManifestXml("server", "1.0", "H", base));
    const ChildResult result = hub.RunUpdater();
    ExpectOutput(result, {"Checking for update to 'server' at " + base + "/server/manifest.xml..."});
    const Text errors = ErrorLines(result.err);
    ASSERT_EQ(1u, errors.size());
    EXPECT_THAT(errors[0], testing::StartsWith("ERROR: Failed to connect to 127.0.0.1 port " + std::to_string(closed)));
}

TEST_F(UpdaterEndToEndTest, HttpsServerIsTrustedThroughTheCaFileOption)
{
    // A TLS server context uses a self-signed certificate for IP 127.0.0.1. The same certificate
    // is written to hub-ca.pem for the updater to trust.
    boost::asio::ssl::context context(boost::asio::ssl::context::tls_server);
    const TestCertificate certificate = TestCertificate::SelfSigned("IP:127.0.0.1");
    certificate.Use(context);
    certificate.WriteCertificate("hub-ca.pem");
    LoopbackHttpServer secure(LoopbackHttpServer::Limits(), &context);
    HubTree secureHub(secure);
    secureHub.Install("server", "1.0");
    secureHub.Publish("server", "1.0.0.1", package);
    // config is given a served manifest at its installed version, so it reports no update once the
    // connection is trusted.
    secure.Route("/updates/config/manifest.xml", CannedReply::Ok(HubTree::ManifestXml("config", "2.0", "H", secureHub.BaseUrl())));
    secureHub.Install("config", "2.0");

    // Without the CA option the secure connection is refused over the certificate, and no HTTP
    // request reaches the server.
    const ChildResult refused = secureHub.RunUpdater();
    const Text errors = ErrorLines(refused.err);
    ASSERT_EQ(1u, errors.size());
    EXPECT_THAT(errors[0], testing::HasSubstr("certificate"));
    EXPECT_TRUE(secure.Requests().empty());

    const ChildResult trusted = secureHub.RunUpdater({"--ca-file=hub-ca.pem"});
    EXPECT_EQ(Text{}, ErrorLines(trusted.err));
    EXPECT_EQ("new server", TestEnvironment::ReadText("server/1.0.0.1/bin/dwserver"));
}

TEST_F(UpdaterEndToEndTest, CommandLineHelpAndErrors)
{
    // "/?" prints the usage text to standard output and exits 0 without checking.
    const ChildResult help = hub.RunUpdater({"/?"});
    EXPECT_EQ(0, help.exitCode);
    EXPECT_EQ("updater [interval] [minutes|hours]\n\nExamples:\n"
              "updater           immediately performs a single update check\n"
              "updater 1 hour    checks for an update every hour, waiting one hour before performing the first update check\n",
              help.out);

    // An interval that is not a number exits with code 1, before any request and without writing a
    // log file.
    const ChildResult wrong = hub.RunUpdater({"soon"});
    EXPECT_EQ(1, wrong.exitCode);
    EXPECT_EQ("", wrong.out);
    EXPECT_THAT(wrong.err, testing::StartsWith("ERROR: Invalid interval 'soon'.\n\nupdater [interval]"));
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(fs::exists("dwserver1.log"));
}
}
