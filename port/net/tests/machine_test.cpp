/*
 * Checks what a stack says about its machine: the POSIX stack against the real interfaces, and the
 * fake one against values set on it. As the real machine differs from host to host, the system
 * tests rely only on the loopback and otherwise compare one answer of the stack with another.
 */
#include "port/net/net_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <net/if.h>
#include <vector>

namespace {

// The system's interfaces are whatever the machine has; the loopback is always among them.
TEST(SystemMachine, ListsTheLoopbackInterfaceUpWithItsAddress) {
    const std::unique_ptr<port::NetStack> stack = port::createPosixNetStack();
    std::vector<port::NetAdapter> adapters;
    ASSERT_TRUE(stack->adapters(&adapters));
    // The index is fetched from the system separately, so the adapter is found by a number the
    // stack did not supply.
    const u32 loopbackIndex = ::if_nametoindex("lo");
    ASSERT_NE(loopbackIndex, 0u);
    const auto loopback = std::find_if(adapters.begin(), adapters.end(),
                                       [&](const port::NetAdapter& a) { return a.ifIndex == loopbackIndex; });
    ASSERT_NE(loopback, adapters.end());
    EXPECT_NE(std::find(loopback->ipv4.begin(), loopback->ipv4.end(), port::kIpv4Loopback),
              loopback->ipv4.end());
    for (const port::NetAdapter& adapter : adapters)
        EXPECT_LE(adapter.macLength, port::NetAdapter::kMacMax);

    bool up = false;
    ASSERT_TRUE(stack->linkState(loopbackIndex, &up));
    EXPECT_TRUE(up);
    // An index no interface has must give false, not "down".
    EXPECT_FALSE(stack->linkState(0x7FFFFFF0u, &up));
}

TEST(SystemMachine, HostAddressIsNeverTheLoopbackWhenAnInterfaceHasAnother) {
    const std::unique_ptr<port::NetStack> stack = port::createPosixNetStack();
    std::vector<port::NetAdapter> adapters;
    ASSERT_TRUE(stack->adapters(&adapters));
    // Works out from the adapter list whether a better answer than the loopback exists. A host
    // with only 127.x.x.x addresses leaves this false, and then no particular result is asked of
    // hostAddress.
    bool otherAddress = false;
    for (const port::NetAdapter& adapter : adapters)
        for (u32 address : adapter.ipv4)
            otherAddress |= (address >> 24) != 127;
    u32 address = 0;
    const bool found = stack->hostAddress(&address);
    if (otherAddress) {
        ASSERT_TRUE(found);
        EXPECT_NE(address >> 24, 127u);
    }
    EXPECT_FALSE(stack->hostAddress(nullptr));
}

TEST(FakeMachine, AnswersWhatWasSetOnIt) {
    port::FakeNetStack stack;
    u32 address = 0;
    std::vector<port::NetAdapter> adapters;
    // Starts as the opposite of the state set later, so the final check shows that linkState wrote
    // it.
    bool up = true;
    EXPECT_FALSE(stack.hostAddress(&address));
    // A new fake can list its interfaces and has none, which differs from failing to list them.
    EXPECT_TRUE(stack.adapters(&adapters));
    EXPECT_TRUE(adapters.empty());
    EXPECT_FALSE(stack.linkState(3, &up));

    port::NetAdapter adapter;
    adapter.ifIndex = 3;
    adapter.ipv4 = {0xC0A80001u};
    const std::vector<port::NetAdapter> set = {adapter};
    stack.setHostAddress(0xC0A80001u);
    stack.setAdapters(&set);
    stack.setLinkState(3, false);
    ASSERT_TRUE(stack.hostAddress(&address));
    EXPECT_EQ(address, 0xC0A80001u);
    ASSERT_TRUE(stack.adapters(&adapters));
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].ifIndex, 3u);
    // The query succeeds although the link is down: the return value says whether the state is
    // known, `up` says what it is.
    ASSERT_TRUE(stack.linkState(3, &up));
    EXPECT_FALSE(up);
    // Null switches the listing to failure, even though an adapter was set before.
    stack.setAdapters(nullptr);
    EXPECT_FALSE(stack.adapters(&adapters));
}

} // namespace
