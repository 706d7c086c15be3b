/*
 * Wraps HttpWebRequest for the update client. download_file applies both the timeout and the CA
 * file and writes the body to disk. download_string applies only the CA file and returns the body
 * as text. url_filename picks out the last path segment.
 */
#include "updater/Download.h"

#include <fstream>

#include "common/Exception.h"
#include "common/net/HttpWebRequest.h"

void download_file(const std::string& url, const std::string& path, const UpdaterSettings& settings)
{
    Net::HttpWebRequest request(url);
    request.Timeout(settings.downloadTimeout);
    request.CaFile(settings.caFile);
    const Net::WebResponse response = request.GetResponse();

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // A length of zero or less writes nothing, so the file is left empty after truncation.
    if (response.ContentLength() > 0)
        file.write(response.GetResponse(), static_cast<std::streamsize>(response.ContentLength()));
    file.close();
    // Closing first means a write error that only shows up on flush is also caught.
    if (!file) throw Exception("Unable to write file '" + path + "'.");
}

std::string download_string(const std::string& url, const UpdaterSettings& settings)
{
    Net::HttpWebRequest request(url);
    request.CaFile(settings.caFile);
    return request.GetResponse().GetResponseString();
}

std::string url_filename(const std::string& url)
{
    const size_t slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}
