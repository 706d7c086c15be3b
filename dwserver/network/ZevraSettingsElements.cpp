#include "dwserver/network/ZevraSettingsElements.h"

#include "common/Exception.h"
#include "common/Utilities.h"
#include "common/xml/XmlNode.h"

namespace Zevra {

std::string ZevraSettingsElements::GetRequired(const Xml::XmlNode& node, const std::string& name)
{
    const std::string text = node.GetAttribute(name);
    if (text.empty()) throw ArgumentNullException(name);
    return text;
}

std::string ZevraSettingsElements::GetOptional(const Xml::XmlNode& node, const std::string& name, const std::string& fallback)
{
    const std::string text = node.GetAttribute(name);
    return text.empty() ? fallback : text;
}

bool ZevraSettingsElements::HandleLoadException(const Exception& exception, const std::string& element,
                                                const std::string& attribute, const std::string& value)
{
    // A device saved twice, or a saved value over a constant of a device type that
    // changed since, spoils only its own element.
    if (dynamic_cast<const KeyAlreadyExistsException*>(&exception) || dynamic_cast<const ReadOnlyPropertyException*>(&exception))
        return Utilities::HandleElementLoadException(InvalidOperationException(exception.Message()), element, attribute, value);
    return Utilities::HandleElementLoadException(exception, element, attribute, value);
}

}
