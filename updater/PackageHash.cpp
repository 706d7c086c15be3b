/*
 * Computes a file's SHA-1 with OpenSSL's digest interface, reading 5 MiB blocks, and formats it as
 * upper-case hex. verify_package compares that text to the manifest's hash, ignoring letter case,
 * and prints the verdict. Each failure inside calc_sha1 returns an empty text rather than
 * throwing.
 */
#include "updater/PackageHash.h"

#include <fstream>
#include <memory>
#include <ostream>
#include <vector>

#include <boost/format.hpp>
#include <openssl/evp.h>

#include "common/iless.h"

namespace {
constexpr size_t CONSTANT_BlockSize = 5242880;  // packages are read 5 MiB at a time

struct DigestDeleter {
    // Lets unique_ptr free the digest context on every early return.
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
}

std::string calc_sha1(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::string();

    std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1) return std::string();
    std::vector<char> block(CONSTANT_BlockSize);
    // The last read usually fills only part of the block and ends the loop, so gcount, not the
    // block size, says how much to hash. An empty file hashes zero bytes.
    while (file) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize count = file.gcount();
        if (count > 0 && EVP_DigestUpdate(context.get(), block.data(), static_cast<size_t>(count)) != 1)
            return std::string();
    }
    // End of file sets only eof and fail, while bad marks a real read error.
    if (file.bad()) return std::string();

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return std::string();
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // Each byte gives two digits, high nibble first, so 0x3A becomes "3A".
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0F];
    }
    return text;
}

bool verify_package(const std::string& path, const std::string& hash, std::ostream& out)
{
    const std::string actual = calc_sha1(path);
    // An unreadable file has no hash and matches nothing, not even an empty one.
    const bool match = !actual.empty() && iequals(actual, hash);
    out << boost::format("Verifying package '%s': (%s)") % path % (match ? "MATCH" : "MISMATCH") << std::endl;
    // On a mismatch both hashes are printed, and an unreadable file shows an empty actual hash.
    if (!match) out << boost::format("hash: %s, expected: %s") % actual % hash << std::endl;
    return match;
}
