#pragma once
// A component manifest: the installed one on disk or the newest one on the update server.
#include <string>

namespace Xml {
class XmlNode;
}

class Manifest {
public:
    // FileNotFoundException for a missing file; XmlException when it does not parse or
    // lacks an attribute.
    static Manifest Load(const std::string& path);
    static Manifest LoadXml(const std::string& text);

    const std::string& Name() const { return name_; }
    const std::string& Version() const { return version_; }
    const std::string& PackageHash() const { return packageHash_; }
    const std::string& Url() const { return url_; }
    // Url joined with "<Name>/manifest.xml".
    const std::string& ManifestUrl() const { return manifestUrl_; }
    // Url joined with "<Name>/<Version>/package.tgz".
    const std::string& PackageUrl() const { return packageUrl_; }

private:
    explicit Manifest(const Xml::XmlNode& root);

    std::string name_;
    std::string version_;
    std::string packageHash_;
    std::string url_;
    std::string manifestUrl_;
    std::string packageUrl_;
};
