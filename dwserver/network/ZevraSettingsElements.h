#pragma once
// Reading attributes of settings elements, and logging an element that cannot be read.
#include <string>

class Exception;

namespace Xml {
class XmlNode;
}

namespace Zevra {

struct ZevraSettingsElements {
    // The attribute's text; ArgumentNullException for the name when empty or absent.
    static std::string GetRequired(const Xml::XmlNode& node, const std::string& name);
    // The attribute's text, or fallback when empty or absent.
    static std::string GetOptional(const Xml::XmlNode& node, const std::string& name, const std::string& fallback);
    // Logs the element and answers true when loading may go on without it; false for
    // errors that must end the load.
    static bool HandleLoadException(const Exception& exception, const std::string& element, const std::string& attribute,
                                    const std::string& value);
};

}
