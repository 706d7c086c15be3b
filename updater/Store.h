#pragma once
// The two installed components and the staging of their newer versions from the update
// server. Nothing is installed here: a newer version is unpacked into "<Name>/<Version>"
// and announced in "<Name>/update.xml".
#include <iosfwd>
#include <string>

#include "updater/Manifest.h"
#include "updater/UpdaterSettings.h"

class Store {
public:
    // Loads "server/manifest.xml" and "config/manifest.xml" of the working directory;
    // raises what Manifest::Load raises. Settings and streams are borrowed.
    Store(const UpdaterSettings& settings, std::ostream& out, std::ostream& err);

    // Checks the server component, then the configuration component.
    void Update();
    // Fetches the server's manifest of the component and stages a newer version.
    void CheckManifest(const Manifest& local);

private:
    bool UpdateManifestNeedsRefresh(const Manifest& local, const std::string& version);
    // Download, verify and unpack into a staging directory, then move it into place.
    // False (and nothing left behind) when the package fails its checks.
    bool StageVersion(const Manifest& server, const std::string& versionDirectory);
    // Writes the server's manifest text into the version directory and as "update.xml".
    void InstallManifest(const Manifest& local, const std::string& text, const std::string& versionDirectory);

    const UpdaterSettings& settings_;
    std::ostream& out_;
    std::ostream& err_;
    Manifest server_;
    Manifest config_;
};
