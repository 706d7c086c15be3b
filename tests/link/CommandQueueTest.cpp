// The command queue: one command at a time in the order queued, device removal, results
// for unknown commands, and commands that cannot be started.
#include "tests/link/CommandFixture.h"

#include "common/Exception.h"

using namespace Zevra;
using namespace linktest;

namespace {

// Drives the command queue of a test network through the fixture's Enqueue and Run helpers and
// checks it against the scripted port's writes, the devices' completed and failed lists and the
// captured log. Each Enqueue replaces the fixture's handle, so a test copies it before queuing
// another command when it needs the earlier one later. Queue state is read back through Count and
// ActiveInstance, and the processor's through ActiveCount. Both must reach zero once every command
// has ended, whether it finished, failed or was dropped.
class Queue : public CommandFixture {};

}

TEST_F(Queue, AnIdleQueueSendsTheFirstMessageBeforeEnqueueReturns)
{
    silent = true;
    Enqueue(Light(), network.Command(Light(), "On"));
    EXPECT_EQ(std::vector<std::string>{"62 1A 2B 3C 0F 11 FF"}, WrittenMessages(*port));
    // The command has been written but is still unfinished, so it keeps a nonzero active instance
    // in the queue.
    EXPECT_FALSE(handle->Complete());
    EXPECT_NE(0, network.CommandQueue().ActiveInstance());
}

TEST_F(Queue, CommandsRunOneAtATimeInTheOrderQueued)
{
    port->idleStep = 0;  // the switch's answer stays 20 ms away while the commands are queued
    ZevraCommandTarget& on = Enqueue(Light(), network.Command(Light(), "On"));
    auto first = handle;
    Enqueue(Light(), network.Command(Light(), "Off"));
    Enqueue(Trx(), network.Command(Trx(), "CancelLinking"));
    ZevraCommandTarget& status = Enqueue(Light(), network.Command(Light(), "StatusRequest"));
    // The switch has not answered yet: only the first command is on the line.
    EXPECT_EQ(1u, port->writes.size());
    // Count includes the command already on the line: one active plus three waiting gives 4.
    EXPECT_EQ(4, network.CommandQueue().Count());
    // Once the scripted answers flow again, waiting on the last handle runs the whole queue,
    // because StatusRequest can only start after the three commands ahead of it.
    port->idleStep = 50;
    handle->Wait();
    EXPECT_TRUE(first->Complete());
    // Writes follow queue order exactly, with the modem's CancelLinking between the switch's Off
    // and StatusRequest.
    EXPECT_EQ((std::vector<std::string>{"62 1A 2B 3C 0F 11 FF", "62 1A 2B 3C 0F 13 00", "65", "62 1A 2B 3C 0F 19 00"}),
              WrittenMessages(*port));
    EXPECT_FALSE(on.Failed());
    EXPECT_FALSE(status.Failed());
    // Only the switch's three commands are counted here; CancelLinking completes on the modem
    // device.
    ASSERT_EQ(3u, Light().completed.size());
    // Instance numbers grow in queue order, so On's is lower than Off's.
    EXPECT_LT(Light().completed[0].instance, Light().completed[1].instance);
    EXPECT_EQ("StatusRequest", Light().completed[2].command);
    // A drained queue reports no commands and an active instance of 0.
    EXPECT_EQ(0, network.CommandQueue().Count());
    EXPECT_EQ(0, network.CommandQueue().ActiveInstance());
}

TEST_F(Queue, RemovingADeviceDropsItsCommandsAndTheNextOneStarts)
{
    silent = true;
    Enqueue(Light(), network.Command(Light(), "On"));
    Enqueue(Light(), network.Command(Light(), "Off"));
    ZevraCommandTarget& cancel = Enqueue(Trx(), network.Command(Trx(), "CancelLinking"));
    // Unlinking the switch removes both its commands, including On, which is already on the line,
    // so only CancelLinking remains and the processor has nothing active.
    network.UnlinkDevice(Light());
    EXPECT_EQ(1, network.CommandQueue().Count());
    EXPECT_EQ(0, network.CommandProcessor().ActiveCount());
    // The next command starts only on Update; handle now belongs to CancelLinking, which
    // completes.
    network.CommandQueue().Update();
    EXPECT_TRUE(handle->Complete());
    EXPECT_FALSE(cancel.Failed());
    // Off is never written because it was dropped before its turn.
    EXPECT_EQ((std::vector<std::string>{"62 1A 2B 3C 0F 11 FF", "65"}), WrittenMessages(*port));
}

TEST_F(Queue, RemovingADeviceWhoseEchoIsAwaitedLetsLaterCommandsStart)
{
    // The modem never echoes the configuration request properly.
    port->responder = [](const ByteArray&) { return std::vector<ScriptedPort::Chunk>{{ByteArray(std::string("02 54 02")), 0}}; };
    // GetLinkDelta waits for an echo that never comes, since the responder answers every frame
    // with an unrelated modem message.
    Enqueue(Trx(), network.Command(Trx(), "GetLinkDelta"));
    // The processor and the queue are both told of the removal, in this order, and together this
    // frees the line for later commands.
    network.CommandProcessor().OnRemove(Trx());
    network.CommandQueue().OnRemove(Trx());
    // From here the port answers normally, so On must start and finish instead of being refused.
    port->responder = [this](const ByteArray& frame) { return Answer(frame); };
    ZevraCommandTarget& on = network.Run(Light(), "On");
    EXPECT_FALSE(on.Failed());
    EXPECT_FALSE(log.Contains("could not be started"));
}

TEST_F(Queue, AResultForAnUnknownCommandOnlyWarns)
{
    // Instance 9999 was never queued, so neither handler finds a command to finish.
    ZevraCommandResult result("On", 9999, Light(), ZevraPropertyListArray::Null(), ZevraPropertyList::Null());
    network.CommandQueue().OnCommandComplete(result);
    network.CommandQueue().OnCommandFailed(result);
    // Each call logs one warning, and neither device listener is notified.
    EXPECT_EQ(2, log.Count("WARNING: Invalid command instance detected."));
    EXPECT_TRUE(Light().completed.empty());
    EXPECT_TRUE(Light().failed.empty());
}

TEST_F(Queue, ACommandThatCannotBeStartedFailsAndTheQueueMovesOn)
{
    // The modem's link reading needs "LinkIndex" to build its first message.
    ZevraCommandTarget& broken = Enqueue(Trx(), network.Command(Trx(), "ReadLinks"));
    // Without LinkIndex the first message cannot be built, so the command ends during Enqueue
    // itself instead of waiting on the port.
    EXPECT_TRUE(handle->Complete());
    EXPECT_TRUE(broken.Failed());
    EXPECT_TRUE(log.Contains("ERROR: Device 11.22.33 command 'ReadLinks' could not be started."));
    EXPECT_EQ(1u, Trx().failed.size());
    // The failure leaves nothing active, so the next Run starts at once.
    EXPECT_EQ(0, network.CommandProcessor().ActiveCount());

    ZevraCommandTarget& next = network.Run(Light(), "On");
    EXPECT_FALSE(next.Failed());
}

TEST_F(Queue, AListenerThatFailsOnTheResultDoesNotHoldUpTheQueue)
{
    // The switch's listener throws when it is told of a completion.
    Light().throwOnComplete = true;
    network.Run(Light(), "On");
    // The queue still removes the finished command; the listener's exception is logged rather than
    // escaping from Run.
    EXPECT_EQ(0, network.CommandQueue().Count());
    EXPECT_EQ(0, network.CommandQueue().ActiveInstance());
    EXPECT_TRUE(log.Contains("ERROR: Message dropped at position 0: listener failed"));
    Light().throwOnComplete = false;
    // With the flag cleared, the queue runs the next command normally.
    EXPECT_FALSE(network.Run(Light(), "Off").Failed());
}

TEST_F(Queue, ALostPortFailsEveryQueuedCommandAtOnce)
{
    silent = true;
    ZevraCommandTarget& on = Enqueue(Light(), network.Command(Light(), "On"));
    auto first = handle;
    ZevraCommandTarget& off = Enqueue(Light(), network.Command(Light(), "Off"));
    ZevraCommandTarget& cancel = Enqueue(Trx(), network.Command(Trx(), "CancelLinking"));
    // The port drops and cannot be reopened, so the single Update below fails the running On and
    // both waiting commands.
    port->lost = true;
    port->refuseOpen = true;
    network.CommandQueue().Update();
    EXPECT_TRUE(first->Complete());
    EXPECT_TRUE(handle->Complete());
    for (ZevraCommandTarget* target : {&on, &off, &cancel}) EXPECT_TRUE(target->Failed());
    // Each failure reaches the device that owns the command: two for the switch and one for the
    // modem.
    EXPECT_EQ(2u, Light().failed.size());
    EXPECT_EQ(1u, Trx().failed.size());
    EXPECT_EQ(0, network.CommandQueue().Count());
    EXPECT_EQ(0, network.CommandProcessor().ActiveCount());
    // Nothing is written while the port is away.
    EXPECT_EQ(1u, port->writes.size());
}
