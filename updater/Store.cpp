/*
 * Runs one update pass for the server and configuration components, each described by a manifest
 * in the working directory. For each component, CheckManifest downloads the remote manifest,
 * validates it and compares versions. When the remote version is newer, the package goes through a
 * hidden staging directory that is renamed to "<Name>/<Version>" only after download, hash check
 * and extraction succeed. InstallManifest then writes the checked manifest text into that
 * directory and as "<Name>/update.xml". Problems with the remote manifest are reported and end
 * that component's check, while network and file-system exceptions propagate to the caller.
 */
#include "updater/Store.h"

#include <fstream>
#include <optional>
#include <ostream>

#include <boost/filesystem.hpp>
#include <boost/format.hpp>

#include "common/Exception.h"
#include "updater/Download.h"
#include "updater/PackageArchive.h"
#include "updater/PackageHash.h"
#include "updater/Versions.h"

namespace fs = boost::filesystem;

namespace {
// Readers of the file never see it half written.
void ReplaceFile(const std::string& path, const std::string& text)
{
    // The temporary file sits next to its target, so "server/update.xml" is written as
    // "server/update.xml.tmp" and then renamed over the target.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        file.close();
        // The stream is checked after closing so that errors raised when the buffer is flushed are
        // caught too.
        if (!file) throw Exception("Unable to write file '" + temporary + "'.");
    }
    fs::rename(temporary, path);
}
}

Store::Store(const UpdaterSettings& settings, std::ostream& out, std::ostream& err)
    : settings_(settings),
      out_(out),
      err_(err),
      server_(Manifest::Load("server/manifest.xml")),
      config_(Manifest::Load("config/manifest.xml"))
{
}

void Store::Update()
{
    CheckManifest(server_);
    out_ << std::endl;
    CheckManifest(config_);
    out_ << std::endl;
}

void Store::CheckManifest(const Manifest& local)
{
    const std::string& name = local.Name();
    const std::string& url = local.ManifestUrl();
    out_ << boost::format("Checking for update to '%s' at %s...") % name % url << std::endl;
    const std::string text = download_string(url, settings_);
    // An empty body is reported as a failed fetch, while a network error throws out of
    // download_string instead.
    if (text.empty()) {
        err_ << boost::format("ERROR: Failed to acquire update manifest name '%s' from '%s'") % name % url << std::endl;
        return;
    }

    std::optional<Manifest> server;
    try {
        // A parse failure and a version that fails is_valid_version both lead to the same report
        // and skip this component.
        server = Manifest::LoadXml(text);
        // The version names a directory: nothing but numbers may get that far.
        if (!is_valid_version(server->Version())) throw XmlException("manifest.xml", "Invalid attribute: 'Version'.");
    } catch (const XmlException& e) {
        err_ << boost::format("ERROR: Invalid update manifest name '%s' from '%s': %s") % name % url % e.Message()
             << std::endl;
        return;
    }
    // Without this check, another component's package would be staged under this component's name.
    if (server->Name() != name) {
        err_ << boost::format("ERROR: Update manifest name '%s' does not match local manifest name '%s'") % server->Name() %
                    name
             << std::endl;
        return;
    }

    const std::string& version = server->Version();
    // Only a strictly newer server version is staged. Local "1.2" against server "1.10" compares 2
    // with 10 and is newer, while "1.2.0" against "1.2" is equal.
    const bool newer = compare_versions(local.Version(), version) < 0;
    out_ << boost::format("Local version: '%s', server version: '%s' -> %s") % local.Version() % version %
                (newer ? "UPDATE AVAILABLE" : "NO UPDATE")
         << std::endl;
    if (!newer) {
        out_ << "No update available." << std::endl;
        return;
    }

    const std::string versionDirectory = name + "/" + version;
    // A version directory that is already present is not fetched again; only update.xml may need
    // rewriting.
    if (fs::exists(versionDirectory)) {
        out_ << "Update already downloaded." << std::endl;
        if (UpdateManifestNeedsRefresh(local, version)) {
            out_ << "An update to the local manifest update.xml is needed." << std::endl;
            InstallManifest(local, text, versionDirectory);
        }
        return;
    }

    out_ << boost::format("Attempting to download updated version '%s'...") % version << std::endl;
    // A failed check has already been reported and its staging removed, so the manifests are left
    // untouched.
    if (!StageVersion(*server, versionDirectory)) return;
    InstallManifest(local, text, versionDirectory);
    out_ << "Update successfully downloaded." << std::endl;
}

bool Store::UpdateManifestNeedsRefresh(const Manifest& local, const std::string& version)
{
    const std::string path = local.Name() + "/update.xml";
    // With no update.xml yet, one must be written.
    if (!fs::exists(path)) return true;
    try {
        // update.xml is rewritten only when the version it announces is older than this one; an
        // unreadable file is reported and rewritten.
        return compare_versions(Manifest::Load(path).Version(), version) < 0;
    } catch (const Exception& e) {
        err_ << boost::format("ERROR: Invalid existing update manifest name '%s' from '%s': %s") % local.Name() %
                    local.ManifestUrl() % e.Message()
             << std::endl;
        return true;
    }
}

bool Store::StageVersion(const Manifest& server, const std::string& versionDirectory)
{
    // Beside the version directories but never taken for one: a hidden name that is no version.
    const std::string staging = server.Name() + "/." + server.Version() + ".download";
    fs::remove_all(staging);  // left over from an interrupted run
    fs::create_directories(staging);

    // This cleanup ignores its own errors, so it cannot replace the failure that triggered it.
    const auto discard = [&] {
        out_ << boost::format("Removing invalid download directory: %s") % staging << std::endl;
        boost::system::error_code ignored;
        fs::remove_all(staging, ignored);
    };
    try {
        // The package keeps the last segment of its URL and is unpacked into the same staging
        // directory, beside itself.
        const std::string package = staging + "/" + url_filename(server.PackageUrl());
        out_ << boost::format("Downloading package from \"%s\" to %s...") % server.PackageUrl() % package << std::endl;
        download_file(server.PackageUrl(), package, settings_);
        // Short-circuiting means extraction runs only on a package whose hash matched.
        if (!verify_package(package, server.PackageHash(), out_) || !extract_package(package, staging, out_, err_)) {
            discard();
            return false;
        }
        // The rename is the final step, so "<Name>/<Version>" appears either complete or not at
        // all.
        fs::rename(staging, versionDirectory);
    } catch (...) {
        discard();
        throw;
    }
    return true;
}

void Store::InstallManifest(const Manifest& local, const std::string& text, const std::string& versionDirectory)
{
    // The text that was parsed and checked is what gets written, not a second download.
    const std::string manifest = versionDirectory + "/manifest.xml";
    const std::string update = local.Name() + "/update.xml";
    out_ << boost::format("Saving manifest from '%s' to %s...") % local.ManifestUrl() % manifest << std::endl;
    // The version directory's copy is written before update.xml, so update.xml only names a
    // version whose manifest is already in place.
    ReplaceFile(manifest, text);
    out_ << boost::format("Copying %s to %s...") % manifest % update << std::endl;
    ReplaceFile(update, text);
}
