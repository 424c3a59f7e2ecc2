/*
 * Checks how DvNetLocalHost finds the machine's address, adapter and link, and how it takes the
 * time from a server, with a fake stack and clock underneath. Starting a DvNetCore on the stack
 * brings the current local host into being, and it goes when the core ends. Tests arrange the
 * stack's answers before startCore where they concern the start; later changes are noticed when
 * advance moves the clock and calls update. Time replies come from a scripted endpoint that the
 * host owns and deletes once the wait is over.
 */
#include "engine/network/local_host.h"

#include "engine/core/system/dv_time.h"
#include "engine/network/net_clock.h"
#include "engine/network/net_core.h"
#include "engine/network/tests/service_test_support.h"
#include "port/net/net_stack.h"
#include "port/sys/process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace local_host_test {

using service_test::FakeClock;
using service_test::kHostAddress;
using service_test::kHostIfIndex;

constexpr u32 kTimeServer = 0x0A000005u; // 10.0.0.5
constexpr port::Ipv4Endpoint kServer{kTimeServer, 123};

// `length` is what receive returns and need not match `bytes`, so a script can report a failure
// with -1 or a reply of 47 bytes.
struct Datagram {
    s32 length;
    port::Ipv4Endpoint from;
    std::vector<u8> bytes;
};

// Answers receive from its script, then 0; says when it is deleted.
class ScriptedTimeEndpoint final : public DvNetTimeEndpoint {
public:
    ScriptedTimeEndpoint(std::deque<Datagram> script, bool* deleted)
        : mScript(std::move(script)), mpDeleted(deleted) {}
    ~ScriptedTimeEndpoint() override { *mpDeleted = true; }

    s32 receive(port::Ipv4Endpoint* from, u8* buffer, s32 capacity) override {
        if (mScript.empty())
            return 0;
        Datagram datagram = std::move(mScript.front());
        mScript.pop_front();
        // The copy is capped at the caller's capacity, and skipped without bytes, since an empty
        // vector's data pointer may be null.
        if (!datagram.bytes.empty())
            std::memcpy(buffer, datagram.bytes.data(), std::min<size_t>(datagram.bytes.size(), capacity));
        *from = datagram.from;
        return datagram.length;
    }

private:
    std::deque<Datagram> mScript;
    // Written by the destructor, so the flag must outlive the endpoint.
    bool* mpDeleted;
};

// A time reply: version 4, the given mode, the transmit timestamp's seconds at bytes 40-43.
Datagram timeReply(u32 ntpSeconds, port::Ipv4Endpoint from = kServer, u8 mode = 4, s32 length = 48) {
    Datagram datagram{length, from, std::vector<u8>(48, 0)};
    // The version sits above the three mode bits, so version 4 with mode 4 is 0x24. The seconds go
    // in high byte first: kNtp2024 becomes E9 3C 7F 00.
    datagram.bytes[0] = static_cast<u8>((4 << 3) | mode);
    for (u32 i = 0; i < 4; ++i)
        datagram.bytes[40 + i] = static_cast<u8>(ntpSeconds >> (24 - 8 * i));
    return datagram;
}

// 2024-01-01 00:00:00 UTC in both epochs.
constexpr u32 kNtp2024 = 3913056000u;
// 2208988800 less than the value above, the seconds between 1900, where NTP counts from, and 1970.
constexpr u64 kUnix2024 = 1704067200u;

class LocalHostTest : public testing::Test {
protected:
    LocalHostTest() { service_test::giveHostMachine(stack); }

    DvNetLocalHost& startCore(void* window = nullptr) {
        DvNetCoreParams params;
        params.mWindow = window;
        core = std::make_unique<DvNetCore>(&params, &stack);
        EXPECT_NE(DvNetLocalHost::current(), nullptr);
        return *DvNetLocalHost::current();
    }
    void advance(u32 ms) {
        clock.now += ms;
        core->update();
    }

    // The core is declared last and so destroyed first, while the clock and the stack it was given
    // still exist.
    FakeClock clock;
    port::FakeNetStack stack;
    std::unique_ptr<DvNetCore> core;
};

TEST_F(LocalHostTest, FindsTheAddressItsAdapterAndTheLink) {
    int window = 0;
    DvNetLocalHost& host = startCore(&window);
    EXPECT_TRUE(host.hasAddress());
    EXPECT_TRUE(host.isLinkUp());
    EXPECT_EQ(host.addressCount(), 1);
    EXPECT_EQ(host.adapterCount(), 1);
    EXPECT_EQ(host.ifIndex(0), kHostIfIndex);
    EXPECT_EQ(host.window(), &window);

    u32 address = 0;
    host.getAddress(0, &address);
    const u8 expectedAddress[4] = {0xC0, 0xA8, 0x00, 0x0A};
    EXPECT_EQ(std::memcmp(&address, expectedAddress, 4), 0);
    // Starts with all bits set, so the check also proves that the two bytes beyond the six of the
    // MAC are cleared.
    u64 mac = ~0ull;
    host.getMac(0, &mac);
    const u8 expectedMac[8] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0, 0};
    EXPECT_EQ(std::memcmp(&mac, expectedMac, 8), 0);
}

TEST_F(LocalHostTest, MachineIdIsTheAddressThenTheWindowsProcess) {
    int window = 0;
    struct Case {
        void* window;
        u32 processId;
    };
    const Case cases[] = {{&window, port::ownProcessId()}, {nullptr, 0}};
    for (const Case& c : cases) {
        // The old core must end first: startCore builds the new one before its assignment would
        // destroy the old, and two would be alive at once.
        core.reset();
        DvNetLocalHost& host = startCore(c.window);
        EXPECT_EQ(host.machineId(), (static_cast<u64>(kHostAddress) << 32) | c.processId);
    }
}

TEST_F(LocalHostTest, MachinesWithoutAnAddressOrAnAdapter) {
    const std::vector<port::NetAdapter> adapters = service_test::hostAdapters();
    struct Case {
        const char* name;
        u32 hostAddress;
        bool adaptersListed;
        bool hasAddress;
        s32 addressCount;
    };
    // An adapter counts only if it carries the host's address. Without an address the listed
    // adapters do not count, while a missing adapter leaves the address usable.
    const Case cases[] = {
        {"the name does not resolve", 0, true, false, 0},
        {"the adapters cannot be listed", kHostAddress, false, true, 1},
        {"no adapter carries the address", 0x0A090909u, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core.reset();
        stack.setHostAddress(c.hostAddress);
        stack.setAdapters(c.adaptersListed ? &adapters : nullptr);
        DvNetLocalHost& host = startCore();
        EXPECT_EQ(host.hasAddress(), c.hasAddress);
        EXPECT_EQ(host.addressCount(), c.addressCount);
        EXPECT_EQ(host.adapterCount(), 0);
        EXPECT_FALSE(host.isLinkUp());
        if (!c.hasAddress) {
            EXPECT_EQ(host.machineId() >> 32, 0u);
        }
        // No adapter to ask about: the link is never queried.
        EXPECT_EQ(stack.linkQueries(), 0u);
    }
}

TEST_F(LocalHostTest, IndexesOutsideTheCountsAnswerNothing) {
    DvNetLocalHost& host = startCore();
    // Index 0 is the one valid index here. Outside it the outputs keep their pattern, the
    // selection stays at 0 and ifIndex answers 0.
    for (s32 index : {1, 2, -1, 0x7FFFFFFF}) {
        SCOPED_TRACE(index);
        u32 address = 0xA5A5A5A5u;
        host.getAddress(index, &address);
        EXPECT_EQ(address, 0xA5A5A5A5u);
        u64 mac = 0xA5A5A5A5A5A5A5A5ull;
        host.getMac(index, &mac);
        EXPECT_EQ(mac, 0xA5A5A5A5A5A5A5A5ull);
        host.setSelectedAdapter(index);
        EXPECT_EQ(host.selectedAdapter(), 0);
        EXPECT_EQ(host.ifIndex(index), 0u);
    }
    host.getAddress(0, nullptr);
    host.getMac(0, nullptr);
}

TEST_F(LocalHostTest, ChecksTheLinkOnceTenSecondsHavePassed) {
    DvNetLocalHost& host = startCore();
    ASSERT_TRUE(host.isLinkUp());
    stack.setLinkState(kHostIfIndex, false);
    // The interval has to be exceeded: at exactly 10000 ms the old answer stands, and one more
    // millisecond brings the query.
    advance(10000);
    EXPECT_TRUE(host.isLinkUp());
    advance(1);
    EXPECT_FALSE(host.isLinkUp());
    // A query that fails keeps the last answer.
    stack.forgetLinkState(kHostIfIndex);
    advance(10001);
    EXPECT_FALSE(host.isLinkUp());
    stack.setLinkState(kHostIfIndex, true);
    advance(10001);
    EXPECT_TRUE(host.isLinkUp());
}

TEST_F(LocalHostTest, TakesTheTimeOnlyFromTheServersReply) {
    struct Case {
        const char* name;
        Datagram datagram;
        bool synchronised;
        bool endpointKept;
        u64 syncTime;
    };
    // A datagram from another address or port is ignored and the wait goes on. A usable reply, a
    // malformed one from the server or a failed receive ends it. Conversion is modulo 2^32: 100 -
    // 2208988800 wraps to 2085978596.
    const Case cases[] = {
        {"a 48-byte reply", timeReply(kNtp2024), true, false, kUnix2024},
        {"a reply from before 1970 wraps", timeReply(100), true, false, 2085978596u},
        {"47 bytes", timeReply(kNtp2024, kServer, 4, 47), false, false, 0},
        {"not a server's mode", timeReply(kNtp2024, kServer, 3), false, false, 0},
        {"the endpoint failed", Datagram{-1, {}, {}}, false, false, 0},
        {"from another address", timeReply(kNtp2024, {0x0A000006u, 123}), false, true, 0},
        {"from another port", timeReply(kNtp2024, {kTimeServer, 124}), false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core.reset();
        DvNetLocalHost& host = startCore();
        host.setTimeServer(kTimeServer);
        bool deleted = false;
        host.setTimeEndpoint(
            std::make_unique<ScriptedTimeEndpoint>(std::deque<Datagram>{c.datagram}, &deleted));
        advance(17);
        EXPECT_EQ(host.syncTime(), c.syncTime);
        EXPECT_EQ(host.getNetworkTime(nullptr), c.synchronised);
        EXPECT_EQ(deleted, !c.endpointKept);
        EXPECT_EQ(host.isAwaitingTime(), c.endpointKept);
        // `deleted` ends with this pass, so an endpoint the host still holds has to go now; its
        // destructor would otherwise write to a dead variable.
        host.setTimeEndpoint(nullptr);
    }
}

TEST_F(LocalHostTest, NoReplyIsAcceptedWithoutAConfiguredServer) {
    DvNetLocalHost& host = startCore();
    bool deleted = false;
    host.setTimeEndpoint(
        std::make_unique<ScriptedTimeEndpoint>(std::deque<Datagram>{timeReply(kNtp2024)}, &deleted));
    advance(17);
    EXPECT_EQ(host.syncTime(), 0u);
    EXPECT_TRUE(host.isAwaitingTime());
    host.setTimeEndpoint(nullptr);
    EXPECT_TRUE(deleted);
}

TEST_F(LocalHostTest, NetworkTimeRunsOnFromTheReply) {
    DvNetLocalHost& host = startCore();
    host.setTimeServer(kTimeServer);
    u64 time = 0;
    const s64 localBefore = DvTime::now().value();
    EXPECT_FALSE(host.getNetworkTime(&time));
    // Without a synchronised time the call returns false but still fills in the local time, which
    // must lie between the two readings around it.
    EXPECT_GE(static_cast<s64>(time), localBefore);
    EXPECT_LE(static_cast<s64>(time), DvTime::now().value());

    bool deleted = false;
    // Nothing yet, then a stranger's datagram, then the reply.
    host.setTimeEndpoint(std::make_unique<ScriptedTimeEndpoint>(
        std::deque<Datagram>{Datagram{0, {}, {}}, timeReply(1, {0x0A000006u, 123}), timeReply(kNtp2024)},
        &deleted));
    // Each update takes one datagram, so the script of three needs three updates before the time
    // is set.
    advance(17);
    advance(17);
    EXPECT_FALSE(host.getNetworkTime(nullptr));
    advance(17);
    EXPECT_TRUE(deleted);
    advance(2500);
    ASSERT_TRUE(host.getNetworkTime(&time));
    // 2500 ms have passed since the reply, and the result counts whole seconds, so 2 are added.
    EXPECT_EQ(time, kUnix2024 + 2);
}

TEST_F(LocalHostTest, LivesFromASuccessfulStartUpToTheCoresEnd) {
    stack.setStartupAnswer({10091, 0});
    {
        DvNetCore failed(nullptr, &stack);
        EXPECT_EQ(DvNetLocalHost::current(), nullptr);
        // A core whose start failed has no local host, and update must cope with that.
        failed.update();
    }
    stack.setStartupAnswer({0, port::kNetStackVersion});
    {
        DvNetCore started(nullptr, &stack);
        EXPECT_NE(DvNetLocalHost::current(), nullptr);
    }
    EXPECT_EQ(DvNetLocalHost::current(), nullptr);
}

} // namespace local_host_test
