// The hub's own SHA-256, HMAC and PBKDF2 against published values and against the
// crypto library over every length around the block boundaries: stored password
// hashes made by either must verify with the other.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dwserver/http/Sha256.h"

namespace {

std::string Hex(const unsigned char* bytes, std::size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}
std::string Hex(const Sha256::Digest& digest) { return Hex(digest.data(), digest.size()); }

std::string RandomBytes(std::mt19937& random, std::size_t length)
{
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

std::string LibraryDigest(const std::string& text)
{
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    return Hex(digest, length);
}

std::string LibraryMac(const std::string& key, const std::string& text)
{
    unsigned char digest[32];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), digest, &length);
    return Hex(digest, length);
}

std::string LibraryPbkdf2(const std::string& password, const std::string& salt, int iterations, std::size_t length)
{
    std::vector<unsigned char> out(length);
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iterations,
                      EVP_sha256(), static_cast<int>(length), out.data());
    return Hex(out.data(), out.size());
}

std::string OwnPbkdf2(const std::string& password, const std::string& salt, int iterations, std::size_t length)
{
    std::vector<unsigned char> out(length);
    Pbkdf2Sha256(password, salt, iterations, out.data(), out.size());
    return Hex(out.data(), out.size());
}

}

TEST(Sha256, PublishedValues)
{
    const struct {
        std::string text, digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.digest, Hex(Sha256::Of(c.text))) << c.text.substr(0, 20);
}

TEST(Sha256, AgreesWithTheLibraryAtEveryLengthAndSplit)
{
    std::mt19937 random(7);
    for (std::size_t length = 0; length <= 200; ++length) {
        const std::string text = RandomBytes(random, length);
        EXPECT_EQ(LibraryDigest(text), Hex(Sha256::Of(text))) << length;
        // Fed in two pieces, cut anywhere, the hash is the same.
        const std::size_t cut = length == 0 ? 0 : random() % length;
        Sha256 pieces;
        pieces.Update(text.data(), cut);
        pieces.Update(text.data() + cut, length - cut);
        EXPECT_EQ(LibraryDigest(text), Hex(pieces.Final())) << length << " cut at " << cut;
    }
}

TEST(HmacSha256, AgreesWithTheLibraryForShortBlockAndLongKeys)
{
    std::mt19937 random(11);
    for (std::size_t keyLength : {0, 1, 20, 32, 63, 64, 65, 131}) {
        for (std::size_t length : {0, 1, 55, 56, 64, 100}) {
            const std::string key = RandomBytes(random, keyLength);
            const std::string text = RandomBytes(random, length);
            EXPECT_EQ(LibraryMac(key, text), Hex(HmacSha256(key.data(), key.size()).Sign(text)))
                << keyLength << "/" << length;
        }
    }
    // One keyed object signs many messages, each as if alone.
    const HmacSha256 mac("key", 3);
    EXPECT_EQ(LibraryMac("key", "first"), Hex(mac.Sign("first")));
    EXPECT_EQ(LibraryMac("key", "second"), Hex(mac.Sign("second")));
}

TEST(Pbkdf2Sha256, PublishedValuesAndTheLibrary)
{
    EXPECT_EQ("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783",
              OwnPbkdf2("passwd", "salt", 1, 64));
    std::mt19937 random(13);
    const struct {
        std::size_t password, salt;
        int iterations;
        std::size_t length;
    } cases[] = {{0, 0, 1, 32}, {6, 16, 2, 32}, {12, 16, 1000, 32}, {70, 8, 3, 31}, {5, 40, 4, 33}, {8, 16, 2, 96}};
    for (const auto& c : cases) {
        const std::string password = RandomBytes(random, c.password);
        const std::string salt = RandomBytes(random, c.salt);
        EXPECT_EQ(LibraryPbkdf2(password, salt, c.iterations, c.length), OwnPbkdf2(password, salt, c.iterations, c.length))
            << c.password << "/" << c.salt << "/" << c.iterations << "/" << c.length;
    }
}
