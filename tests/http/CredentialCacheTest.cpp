/*
 * Checks the CredentialCache: keyed digests of text lists, tags remembered per credential digest
 * under an accounts digest, expiry after a fixed lifetime, and eviction beyond a capacity. A
 * ManualClock is installed for each test, so expiry follows Advance and not the wall clock. The
 * tests call Find under an accounts digest and then Remember the result. They also show that a
 * Find under a different accounts digest empties the cache.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "common/Clock.h"
#include "dwserver/http/CredentialCache.h"

namespace {
class CredentialCacheTest : public testing::Test {
protected:
    // The manual clock replaces the installed one for the test's duration. TearDown puts the
    // previous clock back, so later tests see the original time source.
    void SetUp() override { previous = Clock::Install(clock); }
    void TearDown() override { Clock::Install(previous); }

    CredentialCache::Digest Credentials(const std::string& user, const std::string& password)
    {
        return cache.DigestOf({user, password});
    }

    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(boost::posix_time::time_from_string("2024-03-01 12:00:00"));
    std::shared_ptr<IClock> previous;
    // Entries live five minutes and at most two are kept, which the expiry and eviction tests
    // below rely on.
    CredentialCache cache{std::chrono::minutes(5), 2};
    // Digest standing for the account table's state; every Find and Remember below is made against
    // it or a changed one.
    const CredentialCache::Digest accounts = cache.DigestOf({"admin", "hash"});
};
}

TEST_F(CredentialCacheTest, DigestsAreKeyedAndKeepTheTextsApart)
{
    CredentialCache other;
    EXPECT_NE(cache.DigestOf({"admin", "pw"}), other.DigestOf({"admin", "pw"}));  // a key of its own
    EXPECT_EQ(cache.DigestOf({"admin", "pw"}), cache.DigestOf({"admin", "pw"}));
    // The texts are digested as separate fields: moving a letter from one field to the next,
    // joining the fields, or dropping an empty field each change the digest.
    EXPECT_NE(cache.DigestOf({"admin", "pw"}), cache.DigestOf({"admi", "npw"}));
    EXPECT_NE(cache.DigestOf({"admin", "pw"}), cache.DigestOf({"adminpw"}));
    EXPECT_NE(cache.DigestOf({"admin", ""}), cache.DigestOf({"admin"}));
}

TEST_F(CredentialCacheTest, RemembersTagsUntilTheyExpire)
{
    const auto admin = Credentials("admin", "pw");
    EXPECT_EQ(0u, cache.Find(accounts, admin));
    // Tags combine as bits: remembering 1 and then 2 for the same credentials makes Find return 3.
    cache.Remember(accounts, admin, 1);
    cache.Remember(accounts, admin, 2);
    EXPECT_EQ(3u, cache.Find(accounts, admin));
    EXPECT_EQ(0u, cache.Find(accounts, Credentials("admin", "pw ")));
    // The entry was remembered at 12:00:00, so it is still alive at 299 seconds and gone at 300
    // seconds, the full five minutes.
    clock->Advance(boost::posix_time::seconds(299));
    EXPECT_EQ(3u, cache.Find(accounts, admin));
    clock->Advance(boost::posix_time::seconds(1));
    EXPECT_EQ(0u, cache.Find(accounts, admin));
}

TEST_F(CredentialCacheTest, OtherAccountsForgetEverything)
{
    const auto admin = Credentials("admin", "pw");
    cache.Remember(accounts, admin, 1);
    const auto changed = cache.DigestOf({"admin", "new hash"});
    // Finding under a different accounts digest drops every entry remembered under the old one.
    EXPECT_EQ(0u, cache.Find(changed, admin));
    // Nor does going back bring the old entries back.
    EXPECT_EQ(0u, cache.Find(accounts, admin));
}

TEST_F(CredentialCacheTest, ACheckOverTakenByAChangeIsNotRemembered)
{
    const auto admin = Credentials("admin", "pw");
    EXPECT_EQ(0u, cache.Find(accounts, admin));  // the check of the old password starts
    const auto changed = cache.DigestOf({"admin", "new hash"});
    EXPECT_EQ(0u, cache.Find(changed, Credentials("guest", "g")));  // the accounts change meanwhile
    cache.Remember(accounts, admin, 1);                            // the old check ends
    // The Remember still names the old accounts digest after a Find under the new one has
    // happened, so its tag cannot be found under the new digest.
    EXPECT_EQ(0u, cache.Find(changed, admin));
}

TEST_F(CredentialCacheTest, KeepsAtMostItsCapacityDroppingTheOldest)
{
    const std::vector<CredentialCache::Digest> credentials = {Credentials("a", "1"), Credentials("b", "2"),
                                                              Credentials("c", "3")};
    // The accounts digest is looked up before any Remember, the same order the tests above follow.
    cache.Find(accounts, credentials[0]);
    for (const auto& digest : credentials) {
        cache.Remember(accounts, digest, 1);
        clock->Advance(boost::posix_time::seconds(1));
    }
    // With capacity two, remembering c at second 2 drops a, which was remembered at second 0.
    EXPECT_EQ(0u, cache.Find(accounts, credentials[0]));
    EXPECT_EQ(1u, cache.Find(accounts, credentials[1]));
    EXPECT_EQ(1u, cache.Find(accounts, credentials[2]));
    // Remembering again refreshes an entry in place.
    cache.Remember(accounts, credentials[1], 2);
    cache.Remember(accounts, credentials[0], 1);
    // b was refreshed at second 3, leaving c (from second 2) as the oldest, so adding a again
    // evicts c; b keeps both tags, 1 | 2 = 3.
    EXPECT_EQ(3u, cache.Find(accounts, credentials[1]));
    EXPECT_EQ(0u, cache.Find(accounts, credentials[2]));
    EXPECT_EQ(1u, cache.Find(accounts, credentials[0]));
}
