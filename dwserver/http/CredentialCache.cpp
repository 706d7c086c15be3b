#include "dwserver/http/CredentialCache.h"

#include <openssl/crypto.h>

#include <cstdint>

#include "common/Clock.h"
#include "common/Exception.h"
#include "dwserver/http/RandomBytes.h"
#include "dwserver/http/Sha256.h"

namespace {
bool Same(const CredentialCache::Digest& a, const CredentialCache::Digest& b)
{
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
}

CredentialCache::CredentialCache(std::chrono::steady_clock::duration lifetime, std::size_t capacity)
    : lifetime_(lifetime), entries_(capacity)
{
    if (!FillRandom(key_.data(), key_.size())) throw Exception("No random bytes for the credential cache.");
}

CredentialCache::Digest CredentialCache::DigestOf(const std::vector<std::string>& texts) const
{
    // Each text goes in behind its length, so no two lists share a byte stream.
    std::string message;
    for (const std::string& text : texts) {
        std::uint64_t size = text.size();
        for (int i = 0; i < 8; ++i, size >>= 8) message.push_back(static_cast<char>(size & 0xFF));
        message += text;
    }
    const Digest digest = HmacSha256(key_.data(), key_.size()).Sign(message);
    OPENSSL_cleanse(&message[0], message.size());
    return digest;
}

void CredentialCache::ForgetUnless(const Digest& accounts)
{
    if (Same(accounts, accounts_)) return;
    for (Entry& entry : entries_) entry = Entry();
    accounts_ = accounts;
}

unsigned CredentialCache::Find(const Digest& accounts, const Digest& credentials)
{
    const auto now = Clock::Steady();
    std::lock_guard<std::mutex> lock(mutex_);
    ForgetUnless(accounts);
    // Every slot is compared in full, so the time taken says nothing of where, or
    // whether, the credentials are.
    unsigned tags = 0;
    for (Entry& entry : entries_) {
        if (entry.tags != 0 && entry.expires <= now) entry = Entry();
        const unsigned match = Same(entry.credentials, credentials) ? ~0u : 0u;
        tags |= entry.tags & match;
    }
    return tags;
}

void CredentialCache::Remember(const Digest& accounts, const Digest& credentials, unsigned tags)
{
    if (tags == 0 || entries_.empty()) return;
    const auto now = Clock::Steady();
    std::lock_guard<std::mutex> lock(mutex_);
    // A change that came while the password was being checked makes its result stale.
    if (!Same(accounts, accounts_)) return;
    Entry* slot = nullptr;
    for (Entry& entry : entries_) {
        if (entry.tags != 0 && Same(entry.credentials, credentials)) {
            slot = &entry;
            tags |= entry.tags;
            break;
        }
        // Free or expired slots first, then the one that expires soonest.
        if (!slot || (slot->tags != 0 && (entry.tags == 0 || entry.expires <= now || entry.expires < slot->expires)))
            slot = &entry;
    }
    slot->credentials = credentials;
    slot->tags = tags;
    slot->expires = now + lifetime_;
}
