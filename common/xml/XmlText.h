#pragma once
// Text helpers of the XML layer: attribute and content escaping, and the rule for
// element and attribute names the writer accepts.
#include <string>

namespace Xml {

// "&" first, so the entities added afterwards are not escaped again.
std::string escape(const std::string& text);
// The reverse of escape; "&amp;" last, so "&amp;lt;" comes back as "&lt;".
std::string unescape(const std::string& text);
// Whether the name may be written as an element or attribute name.
bool validate(const std::string& name);

}
