#include "common/xml/XmlDocument.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>

#include "common/Exception.h"
#include "common/Utilities.h"

namespace Xml {

XmlDocument::XmlDocument() : XmlNode(nullptr, pugi::xpath_node())
{
    document_ = &parsed_;
}

void XmlDocument::Load(const std::string& path)
{
    if (path.empty()) throw ArgumentNullException("path");
    if (!Utilities::FileExists(path)) throw FileNotFoundException(path);
    const pugi::xml_parse_result result = parsed_.load_file(path.c_str());
    std::string text;
    if (!result) {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    Adopt(result, path, text);
}

void XmlDocument::LoadXml(const std::string& text)
{
    Adopt(parsed_.load_buffer(text.data(), text.size()), std::string(), text);
}

void XmlDocument::Adopt(const pugi::xml_parse_result& result, const std::string& path, const std::string& text)
{
    errorLine_ = 0;
    errorReason_.clear();
    if (!result) {
        const size_t offset = std::min(static_cast<size_t>(std::max<ptrdiff_t>(result.offset, 0)), text.size());
        errorLine_ = 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
        errorReason_ = result.description();
    }
    // A failed parse has already emptied the tree; keeping the old root would
    // leave this node pointing into freed memory.
    node_ = result ? pugi::xpath_node(parsed_.document_element()) : pugi::xpath_node();
    path_ = result ? path : std::string();
    if (!result) throw XmlException();
}

void XmlDocument::Save(const std::string& path) const
{
    if (!parsed_.save_file(path.c_str(), Indent(), pugi::format_default, pugi::encoding_auto)) throw XmlException();
}

void XmlDocument::Save(std::ostream& stream) const
{
    parsed_.save(stream, Indent(), pugi::format_default, pugi::encoding_auto);
    if (!stream) throw XmlException();
}

void XmlDocument::PreserveWhitespace(bool flag)
{
    preserveWhitespace_ = flag;
}

const std::string& XmlDocument::Path() const
{
    return path_;
}

const char* XmlDocument::Indent() const
{
    return preserveWhitespace_ ? "\t" : "";
}

}
