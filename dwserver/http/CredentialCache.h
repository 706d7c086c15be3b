#pragma once
// Credentials that passed the slow password check recently, so a browser's stream
// of requests for protected pages costs one check. Only keyed digests are kept
// (HMAC-SHA256 under a random key of this process), never a password. Every
// entry belongs to one state of the accounts: when the accounts change, all is
// forgotten.
#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

class CredentialCache {
public:
    using Digest = std::array<unsigned char, 32>;

    // Entries live for lifetime after their check; at most capacity are kept.
    explicit CredentialCache(std::chrono::steady_clock::duration lifetime = std::chrono::minutes(5),
                             std::size_t capacity = 16);

    // The keyed digest of the texts, each kept apart from the next.
    Digest DigestOf(const std::vector<std::string>& texts) const;

    // The tags remembered for the credentials under this state of the accounts; 0
    // when none. A state other than the last one seen forgets every entry.
    unsigned Find(const Digest& accounts, const Digest& credentials);
    // Adds tags to the credentials' entry, unless the accounts have changed since
    // the Find that preceded the check.
    void Remember(const Digest& accounts, const Digest& credentials, unsigned tags);

private:
    struct Entry {
        Digest credentials{};
        unsigned tags = 0;  // 0: a free slot
        std::chrono::steady_clock::time_point expires;
    };

    void ForgetUnless(const Digest& accounts);  // with mutex_ held

    const std::chrono::steady_clock::duration lifetime_;
    std::array<unsigned char, 32> key_;
    std::mutex mutex_;            // Authorize runs on the HTTP thread and the service loop
    std::vector<Entry> entries_;  // guarded by mutex_; fixed size
    Digest accounts_{};           // guarded by mutex_
};
