/*
 * Checks the datagram sockets and the start-up answers of both stacks. The behaviour they must
 * share, order, empty datagrams and truncation, is one parameterised test run once on each; what
 * belongs to a single stack has tests of its own. Most tests get their sockets from openBound,
 * which reads the chosen port back so that no fixed port is needed and runs do not collide.
 */
#include "port/net/net_stack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using port::Ipv4Endpoint;

// Binds a socket of the stack to 127.0.0.1 on a port the stack picks.
std::unique_ptr<port::UdpSocket> openBound(port::NetStack& stack, Ipv4Endpoint* local) {
    // Null stands for a failure at any of the three steps; a socket that was opened but not bound
    // is closed on the way out.
    auto socket = stack.openUdp();
    if (socket == nullptr || !socket->bind({port::kIpv4Loopback, 0}) || !socket->localEndpoint(local))
        return nullptr;
    return socket;
}

// One parameter of the suite: the label shown in the test name and the function that builds a
// fresh stack.
struct StackCase {
    const char* name;
    std::unique_ptr<port::NetStack> (*make)();
};

class DatagramSocket : public testing::TestWithParam<StackCase> {};

std::unique_ptr<port::NetStack> makePosix() {
    return port::createPosixNetStack();
}
std::unique_ptr<port::NetStack> makeFake() {
    return std::make_unique<port::FakeNetStack>();
}

} // namespace

TEST(PosixNetStack, StartsWithVersion0x0202AndHasNothingToCleanUp) {
    auto stack = port::createPosixNetStack();
    // The constant is passed in, but the answer is compared with the literal 0x0202, so a changed
    // constant would be noticed.
    const port::NetStartupAnswer answer = stack->startup(port::kNetStackVersion);
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.version, 0x0202);
    stack->cleanup();
    // A start-up after the clean-up answers the same.
    EXPECT_EQ(stack->startup(port::kNetStackVersion).version, 0x0202);
}

TEST(PosixNetStack, SendsADatagramToItselfOverLoopback) {
    auto stack = port::createPosixNetStack();
    Ipv4Endpoint local;
    auto socket = openBound(*stack, &local);
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(local.address, port::kIpv4Loopback);
    // Port 0 was asked for; localEndpoint must give the port the system chose.
    EXPECT_NE(local.port, 0);

    // Non-blocking: nothing waits yet.
    u8 buffer[64];
    EXPECT_EQ(socket->receiveFrom(buffer, sizeof(buffer), nullptr), port::kNetWouldBlock);

    const char message[] = "datagram to self";
    // sizeof counts the terminating zero, so 17 bytes travel and the string comparison below finds
    // its end in the buffer.
    ASSERT_EQ(socket->sendTo(message, sizeof(message), local), static_cast<s32>(sizeof(message)));
    // Arrival is waited for, as the receive itself does not wait; the 5 seconds are an upper
    // bound, not a delay.
    ASSERT_TRUE(socket->waitReadable(5000));
    Ipv4Endpoint from;
    ASSERT_EQ(socket->receiveFrom(buffer, sizeof(buffer), &from), static_cast<s32>(sizeof(message)));
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer), message);
    // The socket sent to itself, so the sender's end point must be its own.
    EXPECT_EQ(from, local);
}

TEST(PosixNetStack, RefusesABindToAPortInUse) {
    auto stack = port::createPosixNetStack();
    Ipv4Endpoint local;
    auto first = openBound(*stack, &local);
    ASSERT_NE(first, nullptr);
    auto second = stack->openUdp();
    ASSERT_NE(second, nullptr);
    // `first` must stay open until here, since it is what keeps the port taken.
    EXPECT_FALSE(second->bind(local));
    EXPECT_NE(second->lastError(), 0);
    Ipv4Endpoint unbound;
    // A refused bind leaves the socket unbound, so there is no address to give.
    EXPECT_FALSE(second->localEndpoint(&unbound));
}

TEST_P(DatagramSocket, CarriesDatagramsBetweenTwoSocketsInOrderAndDropsOneTooLargeForTheBuffer) {
    auto stack = GetParam().make();
    Ipv4Endpoint a, b;
    auto left = openBound(*stack, &a);
    auto right = openBound(*stack, &b);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    ASSERT_NE(a.port, b.port);

    const std::string big(100, 'x');
    // Four datagrams of 3, 0, 100 and 3 bytes are queued before any is read. With the 16-byte
    // buffer below the results must be 3, 0, kNetTruncated and 3.
    ASSERT_EQ(left->sendTo("one", 3, b), 3);
    // A null pointer is fine with size 0. The empty datagram still takes its place in the queue.
    ASSERT_EQ(left->sendTo(nullptr, 0, b), 0);
    ASSERT_EQ(left->sendTo(big.data(), static_cast<u32>(big.size()), b), 100);
    ASSERT_EQ(left->sendTo("two", 3, b), 3);

    char buffer[16] = {};
    Ipv4Endpoint from;
    ASSERT_TRUE(right->waitReadable(5000));
    ASSERT_EQ(right->receiveFrom(buffer, sizeof(buffer), &from), 3);
    EXPECT_EQ(std::string(buffer, 3), "one");
    EXPECT_EQ(from, a);
    ASSERT_TRUE(right->waitReadable(5000));
    // 0 means an empty datagram arrived; an empty queue would give kNetWouldBlock.
    EXPECT_EQ(right->receiveFrom(buffer, sizeof(buffer), &from), 0);
    ASSERT_TRUE(right->waitReadable(5000));
    // The large datagram is used up by this one call. The next read gives "two", not the rest of
    // it.
    EXPECT_EQ(right->receiveFrom(buffer, sizeof(buffer), &from), port::kNetTruncated);
    ASSERT_TRUE(right->waitReadable(5000));
    ASSERT_EQ(right->receiveFrom(buffer, sizeof(buffer), &from), 3);
    EXPECT_EQ(std::string(buffer, 3), "two");
    EXPECT_EQ(right->receiveFrom(buffer, sizeof(buffer), &from), port::kNetWouldBlock);
    // Nothing went to the sender.
    EXPECT_EQ(left->receiveFrom(buffer, sizeof(buffer), &from), port::kNetWouldBlock);
}

INSTANTIATE_TEST_SUITE_P(Stacks, DatagramSocket,
                         testing::Values(StackCase{"Posix", makePosix}, StackCase{"Fake", makeFake}),
                         [](const testing::TestParamInfo<StackCase>& info) {
                             // Ends the test names in Posix or Fake; GoogleTest allows only
                             // letters, digits and underscores here.
                             return std::string(info.param.name);
                         });

TEST(FakeNetStack, AnswersTheStartUpItIsGivenAndCountsTheCalls) {
    port::FakeNetStack stack;
    // Before an answer is set, the fake grants version 0x0202.
    EXPECT_EQ(stack.startup(0x0202).version, 0x0202);
    // A non-zero result stands for a failed start-up; the fake passes the set answer on whatever
    // version is asked for.
    stack.setStartupAnswer({10091, 0});
    const port::NetStartupAnswer answer = stack.startup(0x0101);
    EXPECT_EQ(answer.result, 10091);
    EXPECT_EQ(stack.requestedVersion(), 0x0101);
    stack.cleanup();
    // The start-up with the failing answer counts too, and so does the clean-up after it.
    EXPECT_EQ(stack.startupCalls(), 2u);
    EXPECT_EQ(stack.cleanupCalls(), 1u);
}

TEST(FakeNetStack, LosesADatagramToAPortNobodyHoldsAndFreesAPortWhenItsSocketCloses) {
    port::FakeNetStack stack;
    Ipv4Endpoint a, b;
    auto sender = openBound(stack, &a);
    ASSERT_NE(sender, nullptr);
    {
        // The socket lives only in this block; its destructor gives the port back, while `b` keeps
        // the number.
        auto closed = openBound(stack, &b);
        ASSERT_NE(closed, nullptr);
    }
    // The send reports success although no socket holds the port, as a datagram sender is not told
    // of the loss.
    EXPECT_EQ(sender->sendTo("x", 1, b), 1);
    auto again = stack.openUdp();
    // The bind succeeds only if closing freed the port. Finding nothing to read then shows that
    // the earlier datagram was dropped and not kept for the port's next holder.
    ASSERT_TRUE(again->bind(b));
    char byte;
    EXPECT_EQ(again->receiveFrom(&byte, 1, nullptr), port::kNetWouldBlock);
    EXPECT_FALSE(again->waitReadable(0));
    // The port is taken now.
    auto third = stack.openUdp();
    EXPECT_FALSE(third->bind(b));
}
