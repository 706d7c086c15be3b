/*
 * Tests AlarmTable through its public calls on an empty table per test. Add keeps one alarm per
 * client and time, and a repeat replaces the name. Next picks the earliest alarm. Entries and
 * TakeDue run client by client, each client's alarms in the order they were set. Remove drops one
 * client's alarms and returns how many it dropped. Two RecordingClients are ordered by address, so
 * "a" is always the client the table lists first.
 */
#include <gtest/gtest.h>

#include "dwserver/rules/AlarmTable.h"
#include "tests/rules/AlarmTestSupport.h"

namespace {
// Every alarm falls on the same fixed day, so only the hour and minute tell alarms apart.
DateTime At(int hour, int minute) { return DateTime(2026, 3, 14, hour, minute, 0, 0); }

class AlarmTableTest : public testing::Test {
protected:
    // Two clients whose table order is known: a before b.
    RecordingClient clients[2]{RecordingClient("A"), RecordingClient("B")};
    // std::less gives a total order even on unrelated pointers, so a is whichever client has the
    // lower address; the tests expect the table to list that client's alarms first.
    IAlarmClient* a = std::less<IAlarmClient*>()(&clients[0], &clients[1]) ? &clients[0] : &clients[1];
    IAlarmClient* b = a == &clients[0] ? &clients[1] : &clients[0];
    AlarmTable table;
};

TEST_F(AlarmTableTest, OneAlarmPerClientAndTimeWithTheLatestName)
{
    EXPECT_TRUE(table.Add(a, At(18, 0), "first"));
    // A repeat of client and time returns false, yet the later name replaces the stored one, as
    // the check on entry 0 shows.
    EXPECT_FALSE(table.Add(a, At(18, 0), "second"));
    EXPECT_TRUE(table.Add(b, At(18, 0), "other client"));
    EXPECT_TRUE(table.Add(a, At(18, 1), "other time"));
    ASSERT_EQ(3u, table.Size());
    // Entry 0 is a's 18:00 alarm because a's alarms come first and that one was set before the
    // 18:01 one.
    EXPECT_EQ("second", table.Entries()[0].name);
}

TEST_F(AlarmTableTest, NextIsTheEarliestAndAmongEqualTimesTheFirstInTableOrder)
{
    Alarm next;
    EXPECT_FALSE(table.Next(next));
    table.Add(b, At(18, 0), "b 18:00");
    table.Add(a, At(19, 0), "a 19:00");
    ASSERT_TRUE(table.Next(next));
    EXPECT_EQ("b 18:00", next.name);
    // The tie at 18:00 now goes to a, first in table order, even though b's alarm was added
    // earlier.
    table.Add(a, At(18, 0), "a 18:00");
    ASSERT_TRUE(table.Next(next));
    EXPECT_EQ("a 18:00", next.name);
    EXPECT_EQ(a, next.client);
}

TEST_F(AlarmTableTest, EntriesRunByClientThenInTheOrderSet)
{
    table.Add(b, At(17, 0), "b1");
    table.Add(a, At(19, 0), "a1");
    table.Add(a, At(18, 0), "a2");
    table.Add(b, At(16, 0), "b2");
    std::vector<std::string> names;
    for (const Alarm& alarm : table.Entries()) names.push_back(alarm.name);
    // Within one client the order is the order of setting, not of time: a1 at 19:00 comes before
    // a2 at 18:00.
    EXPECT_EQ((std::vector<std::string>{"a1", "a2", "b1", "b2"}), names);
}

TEST_F(AlarmTableTest, TakeDueTakesEverythingAtOrBeforeNowInTableOrder)
{
    table.Add(b, At(17, 0), "b 17:00");
    table.Add(a, At(18, 30), "a 18:30");
    table.Add(a, At(18, 10), "a 18:10");
    table.Add(a, At(18, 31), "a 18:31");  // one minute late for this pass
    table.Add(b, At(18, 30), "b 18:30");

    std::vector<std::string> names;
    for (const Alarm& alarm : table.TakeDue(At(18, 30))) names.push_back(alarm.name);
    // Due at 18:30 are both of a's earlier alarms and both of b's; they come out a's first, each
    // client in the order set, and a 18:31 stays.
    EXPECT_EQ((std::vector<std::string>{"a 18:30", "a 18:10", "b 17:00", "b 18:30"}), names);

    ASSERT_EQ(1u, table.Size());
    EXPECT_EQ("a 18:31", table.Entries()[0].name);
    EXPECT_TRUE(table.TakeDue(At(18, 30)).empty());
    // A time taken out may be set again.
    EXPECT_TRUE(table.Add(a, At(18, 30), "again"));
}

TEST_F(AlarmTableTest, RemoveDropsOnlyThatClientsAlarms)
{
    table.Add(a, At(18, 0), "a1");
    table.Add(b, At(18, 0), "b1");
    table.Add(a, At(19, 0), "a2");
    // Remove returns the number dropped, so a second call on the same client returns 0.
    EXPECT_EQ(2u, table.Remove(a));
    EXPECT_EQ(0u, table.Remove(a));
    ASSERT_EQ(1u, table.Size());
    Alarm next;
    ASSERT_TRUE(table.Next(next));
    EXPECT_EQ(b, next.client);
    // At 23:00 b's 18:00 alarm is due, and taking it leaves the table empty.
    EXPECT_EQ(1u, table.TakeDue(At(23, 0)).size());
    EXPECT_TRUE(table.Empty());
}
}
