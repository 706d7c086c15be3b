// Listener channels: numbering, filters, capacity, polling, expiry on a manual clock,
// the persistent channel and the cap on open channels.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "common/Clock.h"
#include "common/Exception.h"
#include "dwserver/protocol/ZevraPropertyList.h"
#include "dwserver/services/ListenerChannels.h"

using Zevra::ZevraPropertyList;
using boost::posix_time::minutes;
using boost::posix_time::seconds;

namespace {
// Device addresses of three bytes, which message objects show as dotted hex text; Lamp becomes
// 1A.2B.3C.
const int Lamp = 0x1A2B3C;
const int Switch = 0x2A1001;

// Swaps in a ManualClock for each test, so channel expiry moves only with Advance and Set, and
// restores the previous clock afterwards.
class ListenerChannelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock_ = std::make_shared<ManualClock>(boost::posix_time::time_from_string("2024-03-01 12:00:00"));
        // Install returns the clock it replaces; TearDown puts that one back so later tests never
        // see this manual clock.
        previous_ = Clock::Install(clock_);
    }
    void TearDown() override { Clock::Install(previous_); }

    // A standard message with Cmd1 = n, so the order of arrival shows.
    void Send(int n, int address = Lamp, const std::string& name = "StandardMessage")
    {
        ZevraPropertyList output;
        output.Value("Cmd1", n);
        // Each open channel whose device and name filters accept the message queues it, as the
        // filter test shows.
        channels_.OnMessage(address, name, output);
    }

    // Returns the Cmd1 values in the order the channel hands them back; the poll also empties the
    // channel and renews its expiry.
    std::vector<int> Poll(int number)
    {
        const json_object_ptr data = channels_.GetChannelData(number);
        std::vector<int> seen;
        for (const auto& message : data->get_array("messages"))
            seen.push_back(static_cast<int>(message->as_object().get_number("Cmd1")));
        return seen;
    }

    // GetChannelData drains the channel as well, so asking Active throws away any queued messages.
    bool Active(int number) { return channels_.GetChannelData(number)->get_bool("active"); }

    std::shared_ptr<ManualClock> clock_;
    std::shared_ptr<IClock> previous_;
    ListenerChannels channels_;
};
}

// Plain channels count up from 2 while the persistent one is always 0 and takes no number, so the
// plain channel after 2 and 3 is 4.
TEST_F(ListenerChannelsTest, PlainChannelsAreNumberedFromTwoAndThePersistentOneIsZero)
{
    EXPECT_EQ("{\"active\":true,\"channel\":2}", json_save(channels_.CreateChannel({}, {}, 4), false));
    EXPECT_EQ("{\"active\":true,\"channel\":3}", json_save(channels_.CreateChannel({}, {}, 4), false));
    EXPECT_EQ("{\"active\":true,\"channel\":0}", json_save(channels_.CreatePersistentChannel({}, {}, 4), false));
    EXPECT_EQ(4, static_cast<int>(channels_.CreateChannel({}, {}, 4)->get_number("channel")));
}

TEST_F(ListenerChannelsTest, CapacityIsClampedAndKeepsTheNewestMessagesOldestFirst)
{
    // Capacities below 1 are raised to 1, so -5, 0 and 1 all keep only the newest message, 6, and
    // capacity 4 drops 1 and 2.
    struct Case {
        int capacity;
        std::vector<int> kept;
    } cases[] = {{-5, {6}}, {0, {6}}, {1, {6}}, {4, {3, 4, 5, 6}}, {16, {1, 2, 3, 4, 5, 6}}};
    for (const auto& c : cases) {
        ListenerChannels channels;
        const int number = static_cast<int>(channels.CreateChannel({}, {}, c.capacity)->get_number("channel"));
        for (int n = 1; n <= 6; ++n) {
            ZevraPropertyList output;
            output.Value("Cmd1", n);
            channels.OnMessage(Lamp, "StandardMessage", output);
        }
        std::vector<int> seen;
        const json_object_ptr data = channels.GetChannelData(number);
        for (const auto& message : data->get_array("messages"))
            seen.push_back(static_cast<int>(message->as_object().get_number("Cmd1")));
        EXPECT_EQ(c.kept, seen) << "capacity " << c.capacity;
    }

    // A request for 100 is capped at 16, so of twenty messages the channel keeps 5 through 20.
    channels_.CreateChannel({}, {}, 100);
    for (int n = 1; n <= 20; ++n) Send(n);
    const std::vector<int> seen = Poll(2);
    ASSERT_EQ(16u, seen.size());
    EXPECT_EQ(5, seen.front());
    EXPECT_EQ(20, seen.back());
}

TEST_F(ListenerChannelsTest, PollEmptiesTheChannelAndAMissingChannelIsInactive)
{
    channels_.CreateChannel({}, {}, 4);
    for (int n = 1; n <= 6; ++n) Send(n);
    EXPECT_EQ((std::vector<int>{3, 4, 5, 6}), Poll(2));

    // A second poll gives an empty list on a channel that stays active, and unknown or negative
    // numbers give an inactive reply echoing the number asked for.
    const json_object_ptr again = channels_.GetChannelData(2);
    EXPECT_EQ("{\"active\":true,\"channel\":2,\"messages\":[]}", json_save(again, false));
    EXPECT_EQ("{\"active\":false,\"channel\":99,\"messages\":[]}", json_save(channels_.GetChannelData(99), false));
    EXPECT_EQ("{\"active\":false,\"channel\":-1,\"messages\":[]}", json_save(channels_.GetChannelData(-1), false));
}

TEST_F(ListenerChannelsTest, FiltersSelectDevicesAndMessageNamesIgnoringCase)
{
    struct Case {
        std::set<int> devices;
        NameSet messages;
        std::vector<int> kept;
    } cases[] = {
        {{}, {}, {1, 2, 3}},
        {{Lamp}, {}, {1, 3}},
        {{}, {"standardmessage"}, {1, 2}},
        {{Switch}, {"OnBroadcast", "StandardMessage"}, {2}},
        {{0x999999}, {}, {}},
    };
    // Numbers keep counting up after Close, so each case reads its channel number from the reply.
    // Empty sets mean no filter and the two filters combine: Switch with both names keeps only 2,
    // "standardmessage" in lower case still matches, and an unknown device keeps nothing.
    for (const auto& c : cases) {
        channels_.Close();
        const int number = static_cast<int>(channels_.CreateChannel(c.devices, c.messages, 16)->get_number("channel"));
        Send(1, Lamp, "StandardMessage");
        Send(2, Switch, "StandardMessage");
        Send(3, Lamp, "OnBroadcast");
        EXPECT_EQ(c.kept, Poll(number)) << "case with " << c.devices.size() << " devices, " << c.messages.size() << " names";
    }
}

TEST_F(ListenerChannelsTest, MessageObjectShowsAddressPropertiesAsDottedTextAndOthersAsNumbers)
{
    channels_.CreateChannel({}, {}, 4);
    ZevraPropertyList output;
    output.Value("FromAddress", Lamp);
    output.Value("ToAddress", 0x112233);
    output.Value("LinkAddress", 0x0000FF);
    output.Value("Cmd1", 0x11);
    output.Value("Cmd2", 255);
    output.Value("LinkGroup", 5);
    channels_.OnMessage(Lamp, "OnCleanup", output);
    // Keys come out in alphabetical order; the three address properties become dotted hex that
    // keeps leading zeros (0x0000FF gives 00.00.FF), Cmd1 0x11 stays the number 17, and device and
    // message come from the OnMessage arguments.
    EXPECT_EQ("{\"active\":true,\"channel\":2,\"messages\":[{\"Cmd1\":17,\"Cmd2\":255,\"FromAddress\":\"1A.2B.3C\","
              "\"LinkAddress\":\"00.00.FF\",\"LinkGroup\":5,\"ToAddress\":\"11.22.33\",\"device\":\"1A.2B.3C\","
              "\"message\":\"OnCleanup\"}]}",
              json_save(channels_.GetChannelData(2), false));
}

// Expiry is checked when a message arrives. At 2:00 channel 3 is two minutes unpolled yet still
// answers, and that Active call renews it. At 3:58 Send(1) finds 2 polled 1:59 ago and 3 polled
// 1:58 ago, so both keep it. At 5:58 both have gone two full minutes unpolled and expire, while
// persistent channel 0 still holds 1 and 2.
TEST_F(ListenerChannelsTest, UnpolledPlainChannelExpiresWhenTheNextMessageArrives)
{
    channels_.CreatePersistentChannel({}, {}, 4);
    channels_.CreateChannel({}, {}, 4);  // 2: polled in time
    channels_.CreateChannel({}, {}, 4);  // 3: left alone

    clock_->Advance(minutes(1) + seconds(59));
    EXPECT_TRUE(Poll(2).empty());
    clock_->Advance(seconds(1));
    // Two minutes without a poll, but nothing arrived yet: the poll still works and renews it.
    EXPECT_TRUE(Active(3));

    clock_->Advance(minutes(1) + seconds(58));
    Send(1);
    EXPECT_EQ(std::vector<int>{1}, Poll(2));
    EXPECT_EQ(std::vector<int>{1}, Poll(3));

    clock_->Advance(minutes(2));
    Send(2);
    EXPECT_FALSE(Active(2));
    EXPECT_FALSE(Active(3));
    EXPECT_EQ((std::vector<int>{1, 2}), Poll(0));
}

TEST_F(ListenerChannelsTest, WallClockChangesDoNotExpireChannels)
{
    channels_.CreateChannel({}, {}, 4);
    // A jump of years made with Set does not expire channel 2, so the expiry timing does not
    // follow such jumps.
    clock_->Set(boost::posix_time::time_from_string("2030-01-01 00:00:00"));
    Send(1);
    EXPECT_EQ(std::vector<int>{1}, Poll(2));
}

TEST_F(ListenerChannelsTest, OpeningThePersistentChannelAgainKeepsItsMessagesAndTakesTheNewFilters)
{
    channels_.CreatePersistentChannel({}, {}, 4);
    Send(1);
    Send(2, Switch);
    // Reopening answers as the first open did and keeps the queue 1, 2; the new Lamp filter then
    // drops 3 from Switch.
    EXPECT_EQ("{\"active\":true,\"channel\":0}", json_save(channels_.CreatePersistentChannel({Lamp}, {}, 2), false));
    Send(3, Switch);
    Send(4);
    // Capacity 2 now: the oldest queued message made room.
    EXPECT_EQ((std::vector<int>{2, 4}), Poll(0));
}

TEST_F(ListenerChannelsTest, OpenChannelsAreCappedUntilSomeExpire)
{
    channels_.CreatePersistentChannel({}, {}, 4);
    // The cap counts only plain channels: after the persistent one, CONSTANT_MaxChannels plain
    // channels fill it.
    for (int i = 0; i < ListenerChannels::CONSTANT_MaxChannels; ++i) channels_.CreateChannel({}, {}, 4);
    EXPECT_THROW(channels_.CreateChannel({}, {}, 4), InvalidOperationException);
    // The persistent channel is never in the way.
    EXPECT_NO_THROW(channels_.CreatePersistentChannel({}, {}, 4));

    clock_->Advance(minutes(2));
    Poll(2);  // renewed: one of the old ones stays
    // Creating a channel also drops expired ones. Every plain channel but the renewed 2 is two
    // minutes unpolled, so there is room, and the new number is 2 + CONSTANT_MaxChannels because 2
    // through CONSTANT_MaxChannels + 1 were already used.
    const json_object_ptr reply = channels_.CreateChannel({}, {}, 4);
    EXPECT_EQ(2 + ListenerChannels::CONSTANT_MaxChannels, static_cast<int>(reply->get_number("channel")));
    EXPECT_EQ(3u, channels_.Count());  // 0, 2 and the new one
}

TEST_F(ListenerChannelsTest, CloseRemovesEveryChannel)
{
    channels_.CreatePersistentChannel({}, {}, 4);
    channels_.CreateChannel({}, {}, 4);
    channels_.Close();
    EXPECT_FALSE(Active(0));
    EXPECT_FALSE(Active(2));
    // Close does not reset numbering: after channel 2, the next plain channel is 3.
    EXPECT_EQ(3, static_cast<int>(channels_.CreateChannel({}, {}, 4)->get_number("channel")));
}
