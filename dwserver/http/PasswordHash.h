#pragma once
// Passwords as the settings file keeps them: salted PBKDF2-HMAC-SHA256, written
// "pbkdf2-sha256$<iterations>$<salt>$<hash>" (salt and hash in base64). A value
// without that prefix is a clear-text password from an older settings file.
#include <string>

namespace PasswordHash {

extern const char* const Prefix;
constexpr int DefaultIterations = 20000;

bool IsHash(const std::string& stored);

// A new random salt each time.
std::string Create(const std::string& password, int iterations = DefaultIterations);

// Whether the password matches a stored value, hashed or clear; exact and in
// constant time. A malformed hash matches nothing.
bool Verify(const std::string& stored, const std::string& password);

}  // namespace PasswordHash
