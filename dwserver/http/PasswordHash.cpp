/*
 * Hashes and checks account passwords. Create draws a fresh random salt and runs
 * PBKDF2-HMAC-SHA256 through Derive. It writes the prefix, the iteration count, the base64 salt
 * and the base64 hash, joined by '$'. Verify reads those fields back, derives again with the same
 * salt and count, and compares in constant time. A stored value without the prefix is compared
 * with the password as clear text.
 */
#include "dwserver/http/PasswordHash.h"

#include <openssl/crypto.h>

#include <vector>

#include "common/Exception.h"
#include "common/Utilities.h"
#include "dwserver/http/Base64.h"
#include "dwserver/http/RandomBytes.h"
#include "dwserver/http/Sha256.h"

namespace PasswordHash {

const char* const Prefix = "pbkdf2-sha256$";

namespace {
constexpr int SaltBytes = 16;
constexpr int HashBytes = 32;
// Beyond this a stored value is taken as damaged rather than run for minutes.
constexpr int MaxIterations = 10000000;

std::string Derive(const std::string& password, const std::string& salt, int iterations)
{
    unsigned char hash[HashBytes];
    Pbkdf2Sha256(password, salt, iterations, hash, HashBytes);
    return std::string(reinterpret_cast<const char*>(hash), HashBytes);
}

bool SameBytes(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
}

bool IsHash(const std::string& stored) { return stored.compare(0, std::string(Prefix).size(), Prefix) == 0; }

std::string Create(const std::string& password, int iterations)
{
    unsigned char salt[SaltBytes];
    if (!FillRandom(salt, SaltBytes)) throw Exception("No random bytes for a password salt.");
    const std::string saltText(reinterpret_cast<const char*>(salt), SaltBytes);
    return Prefix + std::to_string(iterations) + "$" + Base64::Encode(saltText) + "$" +
           Base64::Encode(Derive(password, saltText, iterations));
}

bool Verify(const std::string& stored, const std::string& password)
{
    // Clear-text values go through the same constant-time comparison, which returns false at once
    // when the lengths differ.
    if (!IsHash(stored)) return SameBytes(stored, password);

    std::vector<std::string> fields;
    // Example: "pbkdf2-sha256$20000$S$H" leaves "20000$S$H", which splits into the count, the salt
    // text and the hash text.
    Utilities::Split(stored.substr(std::string(Prefix).size()), '$', fields);
    int iterations = 0;
    std::string salt, hash;
    // Only the hash's length is checked, not the salt's; a count outside 1 to MaxIterations or any
    // undecodable field makes the password match nothing.
    if (fields.size() != 3 || !Utilities::TryParseDecimal(fields[0], iterations) || iterations < 1 ||
        iterations > MaxIterations || !Base64::Decode(fields[1], salt) || !Base64::Decode(fields[2], hash) ||
        hash.size() != HashBytes)
        return false;
    return SameBytes(Derive(password, salt, iterations), hash);
}

}  // namespace PasswordHash
