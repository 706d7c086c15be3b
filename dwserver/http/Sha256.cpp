#include "dwserver/http/Sha256.h"

#include <algorithm>
#include <cstring>

namespace {
const std::uint32_t RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline std::uint32_t Rotate(std::uint32_t value, int bits) { return (value >> bits) | (value << (32 - bits)); }
}

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19}
{
}

void Sha256::Compress(const unsigned char* block)
{
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
               std::uint32_t(block[4 * i + 2]) << 8 | std::uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) +
                                 RoundConstants[i] + w[i];
        const std::uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

void Sha256::Update(const void* data, std::size_t length)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    length_ += length;
    if (buffered_ > 0) {
        const std::size_t taken = std::min(length, BlockBytes - buffered_);
        std::memcpy(buffer_.data() + buffered_, bytes, taken);
        buffered_ += taken;
        bytes += taken;
        length -= taken;
        if (buffered_ < BlockBytes) return;
        Compress(buffer_.data());
        buffered_ = 0;
    }
    for (; length >= BlockBytes; bytes += BlockBytes, length -= BlockBytes) Compress(bytes);
    std::memcpy(buffer_.data(), bytes, length);
    buffered_ = length;
}

Sha256::Digest Sha256::Final()
{
    const std::uint64_t bits = length_ * 8;
    buffer_[buffered_++] = 0x80;
    if (buffered_ > BlockBytes - 8) {
        std::fill(buffer_.begin() + buffered_, buffer_.end(), 0);
        Compress(buffer_.data());
        buffered_ = 0;
    }
    std::fill(buffer_.begin() + buffered_, buffer_.end() - 8, 0);
    for (int i = 0; i < 8; ++i) buffer_[BlockBytes - 8 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    Compress(buffer_.data());
    buffered_ = 0;
    Digest digest;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<unsigned char>(state_[i] >> (24 - 8 * j));
    return digest;
}

Sha256::Digest Sha256::Of(const std::string& text)
{
    Sha256 hash;
    hash.Update(text);
    return hash.Final();
}

HmacSha256::HmacSha256(const void* key, std::size_t length)
{
    unsigned char block[Sha256::BlockBytes] = {};
    if (length > Sha256::BlockBytes) {
        Sha256 shortened;
        shortened.Update(key, length);
        const Sha256::Digest digest = shortened.Final();
        std::memcpy(block, digest.data(), digest.size());
    } else if (length > 0) {
        std::memcpy(block, key, length);
    }
    unsigned char pad[Sha256::BlockBytes];
    for (std::size_t i = 0; i < sizeof pad; ++i) pad[i] = block[i] ^ 0x36;
    inner_.Update(pad, sizeof pad);
    for (std::size_t i = 0; i < sizeof pad; ++i) pad[i] = block[i] ^ 0x5c;
    outer_.Update(pad, sizeof pad);
    std::memset(block, 0, sizeof block);
    std::memset(pad, 0, sizeof pad);
}

Sha256::Digest HmacSha256::Sign(const void* data, std::size_t length) const
{
    Sha256 inner = inner_;
    inner.Update(data, length);
    const Sha256::Digest innerDigest = inner.Final();
    Sha256 outer = outer_;
    outer.Update(innerDigest.data(), innerDigest.size());
    return outer.Final();
}

void Pbkdf2Sha256(const std::string& password, const std::string& salt, int iterations, unsigned char* out,
                  std::size_t length)
{
    const HmacSha256 mac(password.data(), password.size());
    for (std::uint32_t blockIndex = 1; length > 0; ++blockIndex) {
        std::string first = salt;
        for (int shift = 24; shift >= 0; shift -= 8) first.push_back(static_cast<char>((blockIndex >> shift) & 0xFF));
        Sha256::Digest u = mac.Sign(first);
        Sha256::Digest sum = u;
        for (int i = 1; i < iterations; ++i) {
            u = mac.Sign(u.data(), u.size());
            for (std::size_t j = 0; j < sum.size(); ++j) sum[j] ^= u[j];
        }
        const std::size_t taken = std::min(length, sum.size());
        std::memcpy(out, sum.data(), taken);
        out += taken;
        length -= taken;
    }
}
