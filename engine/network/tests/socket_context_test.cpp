/*
 * Drives the core's socket service over a fake network stack and a fake clock, and checks its
 * answers about the machine, its start and stop requests, and how it reacts to a lost link.
 * Requests are only queued when made; context->update() carries them out and reports to the
 * listener, whose lines the tests compare in order. Changes of the link come in through
 * core->update(), which therefore has to run before the context's update can act on them.
 */
#include "engine/network/socket_context.h"

#include "engine/core/reflection/property_list.h"
#include "engine/network/local_host.h"
#include "engine/network/net_core.h"
#include "engine/network/net_service_error.h"
#include "engine/network/tests/service_test_support.h"
#include "port/net/net_stack.h"
#include "port/sys/process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace socket_context_test {

using Fatal = DvNetObject::Fatal;
using service_test::FakeClock;
using service_test::kHostIfIndex;
using service_test::RecordingListener;
using Lines = std::vector<std::string>;

class SocketContextTest : public testing::Test {
protected:
    SocketContextTest() {
        // The stack has to describe the machine before the core is built on it.
        service_test::giveHostMachine(stack);
        core = std::make_unique<DvNetCore>(&params, &stack);
        context.reset(
            static_cast<DvNetWinsockContext*>(core->createService(9, DvNetCore::kServiceSockets, 0)));
        context->setListener(&listener);
    }
    // The context goes first, while the core that made it and the listener it still reports to
    // exist.
    ~SocketContextTest() override {
        context.reset();
        core.reset();
    }

    // Queues a start and runs it with one update. The sequence returned is the number the
    // listener's lines carry for this request.
    u32 start(s32 mode) {
        const u32 sequence = context->requestStart(nullptr, mode);
        context->update();
        return sequence;
    }

    FakeClock clock;
    port::FakeNetStack stack;
    int window = 0;
    DvNetCoreParams params{&window, {}};
    std::unique_ptr<DvNetCore> core;
    RecordingListener listener;
    std::unique_ptr<DvNetWinsockContext> context;
};

std::string format(const char* pattern, u32 sequence, s32 value) {
    return RecordingListener::format(pattern, sequence, value);
}

TEST_F(SocketContextTest, IsTheCoresKindSixService) {
    ASSERT_NE(context, nullptr);
    // The first argument of createService() comes back as the parameter.
    EXPECT_EQ(context->param(), 9);
    EXPECT_EQ(context->getMode(), 1);
    EXPECT_FALSE(context->isStartSucceed());
    EXPECT_TRUE(context->isAvailable());
    EXPECT_EQ(context->reserved(), 0);

    DvPropertyList list;
    context->registerProperties(&list);
    ASSERT_EQ(list.count(), 11u);
    // These are the last four of the eleven properties; the seven before them are only counted.
    const char* const tail[] = {"DvNetWinsockContext", "mIsStartSucceed", "mUniqueId", ""};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_STREQ(list.getAt(7 + i)->mName, tail[i]) << i;
    EXPECT_EQ(list.getAt(9)->propertyType(), PropertyType::Class);
}

TEST_F(SocketContextTest, AnswersTheMachinesQuestionsFromTheLocalHost) {
    EXPECT_TRUE(context->hasAddress());
    EXPECT_TRUE(context->isLinkUp());
    EXPECT_EQ(context->getAddressCount(), 1);
    EXPECT_EQ(context->getAdapterCount(), 1);
    EXPECT_EQ(context->getSelectedAdapter(), 0);
    u32 address = 0;
    context->getAddress(0, &address);
    const u8 bytes[4] = {0xC0, 0xA8, 0x00, 0x0A};
    EXPECT_EQ(std::memcmp(&address, bytes, 4), 0);
    u32 untouched = 7;
    // There is one address, so index 1 is out of range and the output keeps the 7 it had.
    context->getAddress(1, &untouched);
    EXPECT_EQ(untouched, 7u);

    DvNetUniqueId id;
    context->getLocalUniqueId(&id);
    const u32 pid = port::ownProcessId();
    // The id is made of 1, 0, 0, 0, then the address, then the process id with its high byte
    // first: a process id of 0x1234 ends in 0x00, 0x00, 0x12, 0x34.
    const u8 expected[12] = {1,
                             0,
                             0,
                             0,
                             0xC0,
                             0xA8,
                             0x00,
                             0x0A,
                             static_cast<u8>(pid >> 24),
                             static_cast<u8>(pid >> 16),
                             static_cast<u8>(pid >> 8),
                             static_cast<u8>(pid)};
    EXPECT_EQ(std::memcmp(id.record(), expected, sizeof(expected)), 0);
    // A null output is accepted; the call only has to return.
    context->getLocalUniqueId(nullptr);
}

TEST_F(SocketContextTest, StartSetsTheModeOnceAndModeTwoClearsTheIdList) {
    DvNetUniqueId someone;
    const u8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    someone.set(1, data, sizeof(data));
    // Puts one id in the list, so that the start has something to clear.
    context->getIdList()->add(&someone);

    const u32 first = start(2);
    EXPECT_EQ(context->getIdList()->count(), 0);
    const u32 second = start(2);
    // Only the first start reports a mode change, as the second asks for the mode already set.
    // Both are answered and both report the id list as changed.
    EXPECT_EQ(listener.lines, (Lines{"modeChanged 2 0", format("started %u %d", first, 2), "idListChanged",
                                     format("started %u %d", second, 2), "idListChanged"}));
    EXPECT_TRUE(context->isStartSucceed());
    EXPECT_TRUE(context->isStarted());
    EXPECT_EQ(context->getMode(), 2);
}

TEST_F(SocketContextTest, ModeChangeWithTheLinkDownCarriesItsStatus) {
    stack.setLinkState(kHostIfIndex, false);
    // The clock is moved on so that the core's update looks at the link again.
    clock.now += 10001;
    core->update();
    const u32 sequence = start(3);
    // The mode change is still reported and the start still succeeds; only the second number
    // differs from the 0 seen with the link up.
    EXPECT_EQ(listener.lines, (Lines{"modeChanged 3 82", format("started %u %d", sequence, 3)}));
}

// The error belongs to this one request: the mode stays at 1 and the context does not become
// fatal, so it is not barred from later starts.
TEST_F(SocketContextTest, StartWithModeZeroFails) {
    const u32 sequence = start(0);
    EXPECT_EQ(listener.lines,
              Lines{format("error %u %x", sequence, static_cast<s32>(kNetErrorStartModeZero))});
    EXPECT_EQ(listener.lastError, (Fatal{kNetErrorStartModeZero, 0, kNetNoNativeError}));
    EXPECT_FALSE(context->isStartSucceed());
    EXPECT_FALSE(context->isStarted());
    EXPECT_EQ(context->getMode(), 1);
    EXPECT_FALSE(context->hasFatal());
}

TEST_F(SocketContextTest, LinkLostWhileStartedMakesTheContextFatal) {
    start(1);
    ASSERT_TRUE(context->isStartSucceed());
    stack.setLinkState(kHostIfIndex, false);
    clock.now += 10001;
    core->update();
    // The core's update notices the lost link, and the context's own update then turns it into a
    // fatal error, because the context is started.
    context->update();
    Fatal record;
    context->getFatal(&record);
    EXPECT_EQ(record, (Fatal{kNetErrorLinkDown, 0, kNetNoNativeError}));
    // The same record is also placed in the shared error slots.
    const DvNetServiceError::Slot& slot = DvNetServiceError::current()->slot(0);
    EXPECT_EQ(slot.mKind, 3);
    EXPECT_EQ(slot.mRecord, record);
    // Later starts fail with it.
    listener.lines.clear();
    const u32 sequence = start(1);
    EXPECT_EQ(listener.lines, Lines{format("error %u %x", sequence, static_cast<s32>(kNetErrorLinkDown))});
}

// The same steps as in the test above but without a start, which is what makes the difference
// between an error and none.
TEST_F(SocketContextTest, LinkDownBeforeAnyStartIsNoError) {
    stack.setLinkState(kHostIfIndex, false);
    clock.now += 10001;
    core->update();
    context->update();
    EXPECT_FALSE(context->isLinkUp());
    EXPECT_FALSE(context->hasFatal());
}

TEST_F(SocketContextTest, StopWaitsWhileItsTaskHasAPhase) {
    start(1);
    listener.lines.clear();
    const u32 sequence = context->requestStop(nullptr);
    // The queue was empty after the start, so the first task is the stop just requested.
    DvNetTask* task = context->queue().task(0);
    ASSERT_NE(task, nullptr);
    // A phase other than 0 keeps the stop pending over both updates, with the context still
    // started and nothing reported. Once it is back at 0, a single update completes the stop.
    task->mPhase = 1;
    context->update();
    context->update();
    EXPECT_TRUE(context->isStartSucceed());
    EXPECT_TRUE(listener.lines.empty());
    task->mPhase = 0;
    context->update();
    EXPECT_FALSE(context->isStartSucceed());
    EXPECT_FALSE(context->isStarted());
    EXPECT_EQ(listener.lines, Lines{RecordingListener::format("stopped %u", sequence)});
}

TEST_F(SocketContextTest, WithoutALocalHostTheAnswersAreEmpty) {
    // The old context and core have to go before a new core is built on the stack, which now
    // answers its startup with an error.
    context.reset();
    core.reset();
    stack.setStartupAnswer({10091, 0});
    core = std::make_unique<DvNetCore>(&params, &stack);
    ASSERT_EQ(DvNetLocalHost::current(), nullptr);
    context.reset(static_cast<DvNetWinsockContext*>(core->createService(1, DvNetCore::kServiceSockets, 0)));
    EXPECT_FALSE(context->hasAddress());
    EXPECT_FALSE(context->isLinkUp());
    EXPECT_EQ(context->getAddressCount(), 0);
    EXPECT_EQ(context->getAdapterCount(), 0);
    u32 address = 7;
    context->getAddress(0, &address);
    EXPECT_EQ(address, 7u);
    context->setSelectedAdapter(0);
    EXPECT_EQ(context->getSelectedAdapter(), 0);
    DvNetUniqueId id;
    context->getLocalUniqueId(&id);
    EXPECT_FALSE(id.isValid());
    u64 time = 0;
    // The call returns false and yet fills in a time, so the return value has to be checked as
    // well as the output.
    EXPECT_FALSE(context->getNetworkTime(&time));
    EXPECT_NE(time, 0u);
}

TEST_F(SocketContextTest, DestroyingAStartedContextStopsItWithoutAnAnswer) {
    start(1);
    listener.lines.clear();
    context.reset();
    // There is no "stopped" line, since no stop was requested; the listener only hears that it was
    // detached.
    EXPECT_EQ(listener.lines, Lines{"detached"});
}

} // namespace socket_context_test
