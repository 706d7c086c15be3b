#pragma once
// A hub's directory tree in the test's working directory, an update server on loopback
// that publishes component versions, and a way to run the real updater against both.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/net/LoopbackHttpServer.h"
#include "tests/updater/ChildProcess.h"

class HubTree {
public:
    // Borrows the server; the components' base URL is <server>/updates.
    explicit HubTree(LoopbackHttpServer& server);

    std::string BaseUrl() const { return base_; }
    std::string ManifestUrl(const std::string& name) const;
    std::string PackageUrl(const std::string& name, const std::string& version) const;

    static std::string ManifestXml(const std::string& name, const std::string& version, const std::string& hash,
                                   const std::string& url);
    // "<name>/manifest.xml" of an installed component pointing at the server.
    void Install(const std::string& name, const std::string& version);
    // The server's manifest text for the component; the package too when one is given.
    // Returns the manifest text.
    std::string Publish(const std::string& name, const std::string& version, const std::string& package,
                        const std::string& hash);
    std::string Publish(const std::string& name, const std::string& version, const std::string& package);

    // A gzip tar archive of the files (relative path to content), made with tar.
    static std::string MakePackage(const std::map<std::string, std::string>& files);
    static std::string Sha1(const std::string& bytes);

    ChildResult RunUpdater(const std::vector<std::string>& arguments = {}) const;

    // Every file and directory below the working directory, relative to it.
    static std::set<std::string> Entries();

private:
    LoopbackHttpServer& server_;
    std::string base_;
};

// The output split into lines.
std::vector<std::string> Lines(const std::string& text);
// Only the lines that begin with "ERROR".
std::vector<std::string> ErrorLines(const std::string& text);
