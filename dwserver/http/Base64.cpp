/*
 * Encodes and decodes standard padded base64 through OpenSSL's EVP block functions.
 */
#include "dwserver/http/Base64.h"

#include <openssl/evp.h>

#include <vector>

namespace Base64 {

std::string Encode(const std::string& bytes)
{
    // Four characters per started group of three bytes, plus the terminator EVP_EncodeBlock
    // writes; 5 bytes need 8 + 1.
    std::vector<unsigned char> text(4 * ((bytes.size() + 2) / 3) + 1);
    const int length = EVP_EncodeBlock(text.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(text.data()), length);
}

bool Decode(const std::string& text, std::string& bytes)
{
    // Unpadded text is rejected before decoding.
    if (text.size() % 4 != 0) return false;
    std::vector<unsigned char> decoded(3 * (text.size() / 4) + 1);
    const int length = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return false;
    // The decoder counts the padding as zero bytes.
    int padding = 0;
    if (!text.empty() && text[text.size() - 1] == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    // For example, "YQ==" decodes to 3 bytes, and its two '=' leave 1.
    bytes.assign(reinterpret_cast<const char*>(decoded.data()), length - padding);
    return true;
}

}
