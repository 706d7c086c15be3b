#pragma once
// SHA-256 and HMAC-SHA-256 for the hub's own passwords and credential cache. The
// crypto library would do, but its first use sets up its whole provider machinery and
// keeps megabytes of it resident in a hub that otherwise needs it only for TLS.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
public:
    static constexpr std::size_t DigestBytes = 32;
    static constexpr std::size_t BlockBytes = 64;
    using Digest = std::array<unsigned char, DigestBytes>;

    Sha256();
    void Update(const void* data, std::size_t length);
    void Update(const std::string& text) { Update(text.data(), text.size()); }
    // Ends this hash; the object is then spent.
    Digest Final();

    static Digest Of(const std::string& text);

private:
    void Compress(const unsigned char* block);

    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, BlockBytes> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;  // bytes hashed so far
};

// The keyed states are made once, so one key can sign many messages cheaply
// (PBKDF2 signs one per iteration).
class HmacSha256 {
public:
    HmacSha256(const void* key, std::size_t length);
    Sha256::Digest Sign(const void* data, std::size_t length) const;
    Sha256::Digest Sign(const std::string& text) const { return Sign(text.data(), text.size()); }

private:
    Sha256 inner_;
    Sha256 outer_;
};

// PBKDF2 with HMAC-SHA-256, as the password file keeps it.
void Pbkdf2Sha256(const std::string& password, const std::string& salt, int iterations, unsigned char* out,
                  std::size_t length);
