#pragma once
// Standard base64 (with padding), as HTTP Basic credentials and the password hashes use it.
#include <string>

namespace Base64 {
std::string Encode(const std::string& bytes);
// False when the text is not padded base64.
bool Decode(const std::string& text, std::string& bytes);
}
