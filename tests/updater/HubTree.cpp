/*
 * Builds a hub's component tree in the working directory and serves matching manifests and
 * packages from the loopback server under <server>/updates. RunUpdater then runs the real updater
 * binary against both. Install writes a local manifest and Publish routes the remote one.
 * MakePackage and Sha1 produce a package and its hash, and Entries and the line helpers inspect
 * the results.
 */
#include "tests/updater/HubTree.h"

#include <memory>
#include <sstream>
#include <stdexcept>

#include <boost/filesystem.hpp>
#include <openssl/evp.h>

#include "common/CommandRunner.h"
#include "tests/support/TestEnvironment.h"

namespace fs = boost::filesystem;

HubTree::HubTree(LoopbackHttpServer& server) : server_(server), base_(server.BaseUrl() + "/updates") {}

std::string HubTree::ManifestUrl(const std::string& name) const
{
    return base_ + "/" + name + "/manifest.xml";
}

std::string HubTree::PackageUrl(const std::string& name, const std::string& version) const
{
    return base_ + "/" + name + "/" + version + "/package.tgz";
}

std::string HubTree::ManifestXml(const std::string& name, const std::string& version, const std::string& hash,
                                 const std::string& url)
{
    // Values are inserted as given with no XML escaping, so names, versions, hashes and URLs must
    // not contain quotes or angle brackets.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Manifest Name=\"" + name + "\" Version=\"" + version +
           "\" PackageHash=\"" + hash + "\" Url=\"" + url + "\" />\n";
}

void HubTree::Install(const std::string& name, const std::string& version)
{
    fs::create_directories(name);
    // The installed manifest's hash is the SHA-1 of the text 'installed'. Its Url is base_, the
    // same base the published manifests use.
    TestEnvironment::WriteText(name + "/manifest.xml", ManifestXml(name, version, Sha1("installed"), base_));
}

std::string HubTree::Publish(const std::string& name, const std::string& version, const std::string& package,
                             const std::string& hash)
{
    const std::string text = ManifestXml(name, version, hash, base_);
    const std::string prefix = "/updates/" + name + "/";
    server_.Route(prefix + "manifest.xml", CannedReply::Ok(text));
    // An empty package routes only the manifest and leaves the package URL unrouted.
    if (!package.empty()) server_.Route(prefix + version + "/package.tgz", CannedReply::Ok(package));
    return text;
}

std::string HubTree::Publish(const std::string& name, const std::string& version, const std::string& package)
{
    return Publish(name, version, package, Sha1(package));
}

std::string HubTree::MakePackage(const std::map<std::string, std::string>& files)
{
    for (const auto& file : files) {
        const fs::path path = fs::path("package-content") / file.first;
        fs::create_directories(path.parent_path());
        TestEnvironment::WriteText(path.string(), file.second);
    }
    // Real tar, only for this archive, inside the test directory.
    auto recorder = CommandRunner::Install(std::make_shared<SystemCommandRunner>());
    std::string ignored;
    const int status = CommandRunner::Current()->Run(
        Command::Args({"tar", "-czf", "package-build.tgz", "-C", "package-content", "."}), &ignored);
    CommandRunner::Install(recorder);
    if (status != 0) throw std::runtime_error("tar failed");
    const std::string bytes = TestEnvironment::ReadText("package-build.tgz");
    // The staging directory and archive file are removed, so only the returned bytes remain.
    fs::remove_all("package-content");
    fs::remove("package-build.tgz");
    return bytes;
}

std::string HubTree::Sha1(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    // Each digest byte becomes two uppercase hex digits, high nibble first, so a SHA-1 gives 40
    // characters; for example, byte 0x3C becomes '3C'.
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0xF];
    }
    return text;
}

ChildResult HubTree::RunUpdater(const std::vector<std::string>& arguments) const
{
    // Uses RunChild's default limit of 30 seconds.
    return RunChild(std::string(HUB_BIN_DIR) + "/updater", arguments);
}

std::set<std::string> HubTree::Entries()
{
    std::set<std::string> entries;
    for (fs::recursive_directory_iterator it("."), end; it != end; ++it)
        entries.insert(fs::relative(it->path(), ".").generic_string());
    return entries;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> ErrorLines(const std::string& text)
{
    std::vector<std::string> errors;
    for (const auto& line : Lines(text))
        if (line.compare(0, 5, "ERROR") == 0) errors.push_back(line);
    return errors;
}
