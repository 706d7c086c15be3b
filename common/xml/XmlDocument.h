#pragma once
// A parsed XML document; as a node it stands for the root element.
#include <iosfwd>
#include <string>

#include <pugixml.hpp>

#include "common/xml/XmlNode.h"

namespace Xml {

class XmlDocument : public XmlNode {
public:
    XmlDocument();
    // Nodes point into the parsed tree, so the document stays where it is.
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // ArgumentNullException for an empty path, FileNotFoundException for a missing
    // file, XmlException when it does not parse. Nodes taken from an earlier load
    // become invalid.
    void Load(const std::string& path);
    // XmlException when the text does not parse.
    void LoadXml(const std::string& text);

    // XmlException when the file or stream cannot be written.
    void Save(const std::string& path) const;
    void Save(std::ostream& stream) const;

    // Only affects saving: indent by tabs when set, not at all when cleared.
    void PreserveWhitespace(bool flag);
    // The file last loaded; empty after LoadXml.
    const std::string& Path() const;
    // Where and why the last Load or LoadXml did not parse: the line (from 1) and the
    // parser's reason; 0 and empty after one that did.
    int ErrorLine() const { return errorLine_; }
    const std::string& ErrorReason() const { return errorReason_; }

private:
    void Adopt(const pugi::xml_parse_result& result, const std::string& path, const std::string& text);
    const char* Indent() const;

    pugi::xml_document parsed_;
    std::string path_;
    bool preserveWhitespace_ = true;
    int errorLine_ = 0;
    std::string errorReason_;
};

}
