#pragma once
// Fetching manifests and packages from the update server.
#include <string>

#include "updater/UpdaterSettings.h"

// Writes the reply body to the file, replacing it; WebException on any failure.
void download_file(const std::string& url, const std::string& path, const UpdaterSettings& settings);

// The reply body as text (empty when there is none); WebException on any failure.
std::string download_string(const std::string& url, const UpdaterSettings& settings);

// The text after the last "/".
std::string url_filename(const std::string& url);
