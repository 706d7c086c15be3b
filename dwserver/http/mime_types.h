#pragma once
#include <string>

namespace http {
namespace server {
namespace mime_types {

// The type of a file-name extension (without its dot, exact case), or defaultType.
std::string extension_to_type(const std::string& extension, const std::string& defaultType);

}  // namespace mime_types
}  // namespace server
}  // namespace http
