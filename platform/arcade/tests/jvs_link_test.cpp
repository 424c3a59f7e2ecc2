#include "platform/arcade/jvs_link.h"

#include "tests/support/peer_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

#include "port/sys/clock.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// Short waits so a test takes well under a second; the reset wait and the read time-out leave
// room for a loaded machine running sanitizer builds.
JvsTimings quickTimings() {
    JvsTimings t;
    t.resetWaitMs = 50;
    t.readTimeoutMs = 200;
    t.settingSettleMs = 10;
    return t;
}

// For tests that count on no time-out at all: a loaded machine may hold a reply up for long.
JvsTimings calmTimings() {
    JvsTimings t = quickTimings();
    t.readTimeoutMs = 2000;
    return t;
}

struct SeenReply {
    u8 address;
    Bytes command;
    Bytes reply; // from the report byte to the frame's end
};

// Records every reply the link commits; takes the report byte and, per command, the data a card
// reader's commands carry.
struct Recorder {
    std::mutex mutex;
    std::vector<SeenReply> seen;
    s32 overclaim = 0; // added to what a switch read claims

    static s32 handle(void* user, u8 address, const u8* command, u32 commandLength, const u8* reply,
                      u32 remaining, bool commit) {
        auto* self = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (commit)
            self->seen.push_back(
                {address, Bytes(command, command + commandLength), Bytes(reply, reply + remaining)});
        s32 used = 1;
        if (command[0] == 0x26 || command[0] == 0x01)
            used = 2 + (command[0] == 0x26 ? self->overclaim : 0);
        else if (command[0] == 0x61)
            used = 25;
        return used;
    }
    std::vector<SeenReply> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::move(seen);
    }
};

std::string hex(const Bytes& bytes) {
    std::string text;
    char b[4];
    for (u8 v : bytes) {
        std::snprintf(b, sizeof b, " %02X", v);
        text += b;
    }
    return text;
}

class JvsLinkTest : public ::testing::Test {
protected:
    void startBus(int readers) {
        const std::string link = mFolder.path("bus");
        mBus = std::make_unique<PeerProcess>(
            std::vector<std::string>{JVSBUS_PROGRAM, "--link", link, "--readers", std::to_string(readers)});
        ASSERT_GE(mBus->waitForPrefix("ready"), 0);
        mPortSetting.set(link);
    }
    void openLink(const JvsTimings& timings = quickTimings()) {
        ASSERT_TRUE(jvsOpen("COM2", &Recorder::handle, &mRecorder, timings));
    }
    // Waits for a state other than initialising; gives it.
    s32 settle(int timeoutMs = 10000) {
        for (int waited = 0; waited < timeoutMs; ++waited) {
            s32 s = jvsStatus();
            if (s != kJvsInitialising)
                return s;
            port::sleepMs(1);
        }
        return jvsStatus();
    }
    s32 waitWhileRunning(int timeoutMs = 10000) {
        for (int waited = 0; waited < timeoutMs; ++waited) {
            s32 s = jvsStatus();
            if (s != kJvsCycleRequested && s != kJvsCycleRunning)
                return s;
            port::sleepMs(1);
        }
        return jvsStatus();
    }
    // Queues commands for an address and runs a cycle; gives the state after it.
    s32 cycle(u32 address, const std::vector<Bytes>& commands) {
        jvsQueue(address, nullptr, 0);
        for (const Bytes& command : commands)
            EXPECT_TRUE(jvsQueue(address, command.data(), static_cast<u32>(command.size())));
        EXPECT_TRUE(jvsStartCycle());
        return waitWhileRunning();
    }
    // The simulator logs a frame before it answers it; once it has answered "sync" every line
    // about earlier frames has been collected. Gives the count of lines then.
    size_t syncBus() {
        EXPECT_EQ(mBus->command("sync"), "ok");
        return mBus->lineCount();
    }
    std::vector<std::string> busLinesFrom(size_t from, const std::string& prefix) {
        syncBus();
        std::vector<std::string> found;
        std::vector<std::string> all = mBus->lines();
        for (size_t i = from; i < all.size(); ++i) {
            if (all[i].rfind(prefix, 0) == 0)
                found.push_back(all[i]);
        }
        return found;
    }
    void TearDown() override {
        jvsClose();
        mBus.reset();
    }

    TempFolder mFolder;
    ScopedEnv mPortSetting{"SERIAL_PORT_COM2"};
    std::unique_ptr<PeerProcess> mBus;
    Recorder mRecorder;
};

} // namespace

TEST(JvsRequestQueue, AppendStopsBeforeTheDataReaches256Bytes) {
    JvsRequestQueue queue;
    queue.clear();
    Bytes big(200, 0x11), rest(55, 0x22);
    EXPECT_TRUE(queue.append(big.data(), 200));
    EXPECT_TRUE(queue.append(rest.data(), 55));
    EXPECT_EQ(queue.size(), 255u);
    const u8 one = 0x33;
    EXPECT_FALSE(queue.append(&one, 1));
    EXPECT_FALSE(queue.append(&one, 0));
    EXPECT_EQ(queue.count, 2);
    EXPECT_EQ(queue.offsets[1], 200);
    queue.clear();
    EXPECT_EQ(queue.size(), 0u);
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(queue.append(&one, 1));
    EXPECT_FALSE(queue.append(&one, 1));
}

TEST(JvsFunctionTable, EveryEntryWithACodeOf1To31IsStoredAtItsCode) {
    struct Case {
        const char* what;
        Bytes entries;
        std::map<u8, Bytes> stored; // every other code stays empty
    };
    const Case cases[] = {
        {"an empty entry between two",
         {0x01, 0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x08, 0x00, 0x00},
         {{0x01, {0x01, 0x02, 0x0C, 0x00}}, {0x12, {0x12, 0x08, 0x00, 0x00}}}},
        {"codes 32 and 0xFF are no functions",
         {0x20, 0x01, 0x01, 0x01, 0xFF, 0x01, 0x01, 0x01, 0x1F, 0x05, 0x06, 0x07},
         {{0x1F, {0x1F, 0x05, 0x06, 0x07}}}},
        {"a cut last entry", {0x02, 0x08, 0x00, 0x00, 0x03, 0x10, 0x00}, {{0x02, {0x02, 0x08, 0x00, 0x00}}}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        u8 table[32][4];
        std::memset(table, 0, sizeof table);
        jvsStoreFunctions(c.entries.data(), static_cast<u32>(c.entries.size()), table);
        for (u8 code = 0; code < 32; ++code) {
            auto found = c.stored.find(code);
            const Bytes expected = found == c.stored.end() ? Bytes(4, 0) : found->second;
            EXPECT_EQ(Bytes(table[code], table[code] + 4), expected) << "code " << int{code};
        }
    }
}

TEST(JvsRequestQueue, HighAddressesShareTheLastQueue) {
    JvsLink link;
    const u8 first = 0x40, second = 0x41;
    ASSERT_TRUE(link.queue(40, &first, 1));
    ASSERT_TRUE(link.queue(0xFF, &second, 1));
    ASSERT_NE(link.queuedCommand(40, 1), nullptr);
    EXPECT_EQ(*link.queuedCommand(0xFF, 0), 0x40);
    EXPECT_EQ(*link.queuedCommand(32, 1), 0x41);
    EXPECT_EQ(link.queuedCommand(32, 2), nullptr);
    EXPECT_EQ(link.queuedCommand(31, 0), nullptr);
    EXPECT_EQ(link.status(), kJvsNotOpen);
    EXPECT_FALSE(link.startCycle());
}

TEST_F(JvsLinkTest, OneDeviceIsAddressedAndQueried) {
    startBus(1);
    openLink(calmTimings());
    ASSERT_EQ(settle(), kJvsReady);
    EXPECT_EQ(jvsNodeCount(), 1); // node count 2: the master and one device
    EXPECT_STREQ(jvsNodeIdText(1), "BUS SIMULATOR;CARD READER;Ver1.00;PLACE 1");
    EXPECT_STREQ(jvsNodeIdText(2), "");
    const JvsNodeInfo* info = jvsLink().nodeInfo(1);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->commandRevision, 0x13);
    EXPECT_EQ(info->jvsRevision, 0x30);
    EXPECT_EQ(info->commVersion, 0x10);
    // The simulator's table has an empty entry between the switches and the outputs.
    EXPECT_EQ(Bytes(info->functions[0x01], info->functions[0x01] + 4), (Bytes{0x01, 0x02, 0x0C, 0x00}));
    EXPECT_EQ(Bytes(info->functions[0x12], info->functions[0x12] + 4), (Bytes{0x12, 0x08, 0x00, 0x00}));
    EXPECT_EQ(info->functions[0x02][0], 0);
    // Reset, then address 1: sums FF+03+F0+D9 and FF+03+F1+01.
    std::vector<std::string> rx = busLinesFrom(0, "rx");
    ASSERT_GE(rx.size(), 2u);
    EXPECT_EQ(rx[0], "rx E0 FF 03 F0 D9 CB");
    EXPECT_EQ(rx[1], "rx E0 FF 03 F1 01 F4");
    EXPECT_EQ(jvsLink().errorCount(), 0u);
}

TEST_F(JvsLinkTest, ThreeDevicesGetAddressesOneToThree) {
    startBus(3);
    openLink();
    ASSERT_EQ(settle(), kJvsReady);
    EXPECT_EQ(jvsNodeCount(), 3);
    for (u32 place = 1; place <= 3; ++place) {
        EXPECT_EQ(mBus->command("address " + std::to_string(place)), "ok");
        EXPECT_GE(mBus->waitForPrefix("address " + std::to_string(place) + " 0" + std::to_string(place)), 0);
        EXPECT_EQ(std::string(jvsNodeIdText(place)),
                  "BUS SIMULATOR;CARD READER;Ver1.00;PLACE " + std::to_string(place));
    }
}

TEST_F(JvsLinkTest, EmptyBusEndsInBusFailureAfterTenResets) {
    startBus(0);
    openLink();
    EXPECT_EQ(settle(), kJvsBusFailure);
    EXPECT_EQ(jvsNodeCount(), -1); // no device has an address
    EXPECT_EQ(jvsLink().deviceCount(), 0);
    EXPECT_FALSE(jvsStartCycle());
    EXPECT_EQ(busLinesFrom(0, "rx E0 FF 03 F0 D9 CB").size(), 10u);
    EXPECT_TRUE(busLinesFrom(0, "rx E0 FF 03 F1").empty());
}

TEST_F(JvsLinkTest, AddressesGoUpTo30) {
    for (int readers : {30, 31}) {
        SCOPED_TRACE(readers);
        startBus(readers);
        openLink();
        if (readers == 30) {
            ASSERT_EQ(settle(), kJvsReady);
            EXPECT_EQ(jvsNodeCount(), 30);
            EXPECT_STREQ(jvsNodeIdText(30), "BUS SIMULATOR;CARD READER;Ver1.00;PLACE 30");
        } else {
            EXPECT_EQ(settle(), kJvsTooManyNodes);
            EXPECT_TRUE(busLinesFrom(0, "rx E0 FF 03 F1 1F").empty()); // 31 is never given out
        }
        jvsClose();
        mBus.reset();
    }
}

TEST_F(JvsLinkTest, LostAddressRepliesRestartTheScanFiveTimesAtMost) {
    // Each round of addressing starts by giving out address 1. (Resets are not counted: the link
    // sends another whenever the simulator has not yet dropped its sense line.)
    struct Case {
        u32 lost;
        s32 state;
        size_t rounds;
    };
    const Case cases[] = {{1, kJvsReady, 2}, {5, kJvsReady, 6}, {6, kJvsBusFailure, 6}};
    JvsTimings timings = quickTimings();
    timings.readTimeoutMs = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lost);
        startBus(1);
        ASSERT_EQ(mBus->command("silence " + std::to_string(c.lost)), "ok");
        openLink(timings);
        EXPECT_EQ(settle(), c.state);
        EXPECT_EQ(busLinesFrom(0, "rx E0 FF 03 F1 01 F4").size(), c.rounds);
        // Without resend requests while addressing.
        EXPECT_TRUE(busLinesFrom(0, "rx E0 FF 02 2F").empty());
        jvsClose();
        mBus.reset();
    }
}

TEST_F(JvsLinkTest, EscapedReplyBytesReachTheHandlerDecoded) {
    startBus(1);
    // 0xE0 and 0xD0 in the card data travel escaped.
    Bytes card(24);
    for (size_t i = 0; i < card.size(); ++i)
        card[i] = static_cast<u8>(i);
    card[8] = 0xE0;
    card[9] = 0xD0;
    card[23] = 0xE0;
    std::string text;
    for (u8 b : card) {
        char h[3];
        std::snprintf(h, sizeof h, "%02X", b);
        text += h;
    }
    ASSERT_EQ(mBus->command("card 1 " + text), "ok");
    openLink(calmTimings());
    ASSERT_EQ(settle(), kJvsReady);
    size_t from = syncBus();
    ASSERT_EQ(cycle(1, {Bytes{0x61}}), kJvsReady);

    std::vector<SeenReply> seen = mRecorder.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].address, 1);
    EXPECT_EQ(seen[0].command, Bytes{0x61});
    Bytes expected = {0x01};
    expected.insert(expected.end(), card.begin(), card.end());
    EXPECT_EQ(seen[0].reply, expected);
    std::vector<std::string> tx = busLinesFrom(from, "tx");
    ASSERT_EQ(tx.size(), 1u);
    EXPECT_NE(tx[0].find(" D0 DF D0 CF "), std::string::npos) << tx[0];
    EXPECT_EQ(jvsLink().errorCount(), 0u); // the sum matched at the first try
}

TEST_F(JvsLinkTest, Status3MakesTheMasterResendItsFrameByteForByte) {
    startBus(1);
    openLink();
    ASSERT_EQ(settle(), kJvsReady);
    ASSERT_EQ(mBus->command("status3 1"), "ok");
    size_t from = syncBus();
    ASSERT_EQ(cycle(1, {Bytes{0x26, 0x01}, Bytes{0x32, 0x01, 0xC0}}), kJvsReady);

    std::vector<std::string> rx = busLinesFrom(from, "rx");
    ASSERT_EQ(rx.size(), 2u);
    EXPECT_EQ(rx[0], rx[1]);
    EXPECT_EQ(rx[0], "rx E0 01 06 26 01 32 01 C0 21"); // 01+06+26+01+32+01+C0 = 0x121
    EXPECT_EQ(mRecorder.take().size(), 2u);
    EXPECT_EQ(mBus->command("output 1"), "ok");
    EXPECT_GE(mBus->waitForPrefix("output 1 C0", from), 0);
}

TEST_F(JvsLinkTest, WrongSumOrLostReplyIsAskedForAgain) {
    for (const char* fault : {"bad-sum 2", "silence 1"}) {
        SCOPED_TRACE(fault);
        startBus(1);
        openLink();
        ASSERT_EQ(settle(), kJvsReady);
        ASSERT_EQ(mBus->command(fault), "ok");
        size_t from = syncBus();
        ASSERT_EQ(cycle(1, {Bytes{0x26, 0x01}}), kJvsReady);
        std::vector<std::string> rx = busLinesFrom(from, "rx");
        ASSERT_GE(rx.size(), 2u);
        EXPECT_EQ(rx[1], "rx E0 01 02 2F 32");
        std::vector<SeenReply> seen = mRecorder.take();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].reply, (Bytes{0x01, 0x00}));
        EXPECT_GT(jvsLink().errorCount(), 0u);
        jvsClose();
        mBus.reset();
    }
}

TEST_F(JvsLinkTest, LastingFaultsEndInBusFailure) {
    for (const char* fault : {"silence 20", "bad-sum 20", "status3 20", "unplug"}) {
        SCOPED_TRACE(fault);
        startBus(1);
        openLink();
        ASSERT_EQ(settle(), kJvsReady);
        ASSERT_EQ(mBus->command(fault), "ok");
        EXPECT_EQ(cycle(1, {Bytes{0x26, 0x01}}), kJvsBusFailure);
        EXPECT_FALSE(jvsStartCycle());
        EXPECT_TRUE(mRecorder.take().empty());
        jvsClose();
        EXPECT_EQ(jvsStatus(), kJvsNotOpen);
        mBus.reset();
    }
}

TEST_F(JvsLinkTest, WalkHidesAddress0Settings) {
    startBus(1);
    ASSERT_EQ(mBus->command("node0 5A"), "ok");
    openLink();
    ASSERT_EQ(settle(), kJvsReady);
    // 0x05 and 0x04 take one report byte each and are not shown.
    ASSERT_EQ(cycle(0, {Bytes{0x05, 0x12, 0x34}}), kJvsReady);
    const u8 more[2] = {0x04, 0x01};
    ASSERT_TRUE(jvsQueue(0, &more[0], 1));
    const u8 read[2] = {0x01, 0x02};
    ASSERT_TRUE(jvsQueue(0, read, 2));
    ASSERT_TRUE(jvsStartCycle());
    ASSERT_EQ(waitWhileRunning(), kJvsReady);
    std::vector<SeenReply> seen = mRecorder.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].address, 0);
    EXPECT_EQ(seen[0].command, (Bytes{0x01, 0x02}));
    EXPECT_EQ(seen[0].reply, (Bytes{0x01, 0x5A})) << hex(seen[0].reply);
}

TEST_F(JvsLinkTest, ARequestsReplyMustFitItExactlyOrNothingIsKept) {
    // The reader's reply to a switch read and a card read: status, report and switches, report
    // and 24 card bytes. A handler that claims more than that, or leaves bytes over, sees a reply
    // that is not the request's; a device that keeps giving it ends the link.
    for (s32 overclaim : {30, -1}) {
        SCOPED_TRACE(overclaim);
        startBus(1);
        openLink();
        ASSERT_EQ(settle(), kJvsReady);
        mRecorder.overclaim = overclaim;
        const u32 errorsBefore = jvsLink().errorCount();
        EXPECT_EQ(cycle(1, {Bytes{0x26, 0x01}, Bytes{0x61}}), kJvsBusFailure);
        EXPECT_TRUE(mRecorder.take().empty());
        EXPECT_GT(jvsLink().errorCount(), errorsBefore + 5);
        jvsClose();
        mBus.reset();
    }
}

TEST_F(JvsLinkTest, SettingForAddress0GoesOutThenItsApply) {
    startBus(1);
    openLink();
    ASSERT_EQ(settle(), kJvsReady);
    size_t from = syncBus();
    EXPECT_TRUE(jvsSendSettingToAddress0(0x1234));
    std::vector<std::string> rx = busLinesFrom(from, "rx");
    // 00+04+05+12+34 = 0x4F; 00+02+04 = 0x06.
    EXPECT_EQ(rx, (std::vector<std::string>{"rx E0 00 04 05 12 34 4F", "rx E0 00 02 04 06"}));
    EXPECT_EQ(jvsQueuedCommand(0, 0), nullptr);
    EXPECT_TRUE(mRecorder.take().empty());
}

TEST_F(JvsLinkTest, OpenFailsTwiceOrWithoutAPort) {
    mPortSetting.set(mFolder.path("missing"));
    EXPECT_FALSE(jvsOpen("COM2", nullptr));
    EXPECT_EQ(jvsStatus(), kJvsNotOpen);
    EXPECT_FALSE(jvsSendSettingToAddress0(1));

    startBus(1);
    openLink();
    EXPECT_FALSE(jvsOpen("COM2", nullptr));
    ASSERT_EQ(settle(), kJvsReady);
    JvsLink second;
    EXPECT_FALSE(second.open("COM2", nullptr, nullptr, quickTimings())); // the port is not shared
    EXPECT_TRUE(jvsClose());
    EXPECT_EQ(jvsStatus(), kJvsNotOpen);
    // Reopened, the bus is scanned again from a reset.
    size_t from = syncBus();
    openLink();
    EXPECT_EQ(settle(), kJvsReady);
    EXPECT_FALSE(busLinesFrom(from, "rx E0 FF 03 F0 D9 CB").empty());
}

namespace {

// Stops a process as a loaded machine may hold one up: what is written to it stays unread until it
// goes on. Waits until it is stopped; lets it go on at the latest when the guard ends.
class HeldProcess {
public:
    explicit HeldProcess(pid_t pid) : mPid(pid) {
        kill(mPid, SIGSTOP);
        for (int waited = 0; waited < 5000 && !stopped(); ++waited)
            port::sleepMs(1);
        EXPECT_TRUE(stopped());
    }
    ~HeldProcess() { release(); }
    void release() {
        if (mPid > 0)
            kill(mPid, SIGCONT);
        mPid = -1;
    }

private:
    bool stopped() const {
        std::ifstream stat("/proc/" + std::to_string(mPid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t end = text.rfind(')');
        return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'T';
    }
    pid_t mPid;
};

} // namespace

TEST_F(JvsLinkTest, StartCycleOnlyFromReady) {
    startBus(1);
    openLink();
    ASSERT_EQ(settle(), kJvsReady);
    const u8 sw[2] = {0x26, 0x01};
    ASSERT_TRUE(jvsQueue(1, sw, 2));
    {
        // With the bus held the cycle cannot end, so the second start meets it under way.
        HeldProcess held(mBus->pid());
        ASSERT_TRUE(jvsStartCycle());
        EXPECT_FALSE(jvsStartCycle());
        const s32 during = jvsStatus();
        EXPECT_TRUE(during == kJvsCycleRequested || during == kJvsCycleRunning) << during;
    }
    EXPECT_EQ(waitWhileRunning(), kJvsReady);
    // One cycle ran: one frame to address 1 after the node queries.
    EXPECT_EQ(mRecorder.take().size(), 1u);
}

// A device cannot answer a request that has not reached it. On a pseudo-terminal the request may
// wait, unread, far longer than the reads the link gives a reply (six of 20 ms); the wait is not
// the device's silence. A device that never takes the request still fails the bus, once the
// request has waited the delivery limit.
TEST_F(JvsLinkTest, ARequestThatHasNotReachedTheDeviceIsWaitedForUpToTheDeliveryLimit) {
    struct Case {
        const char* name;
        u32 deliveryLimitMs;
        u32 holdMs; // 0: held until the link gives up
        s32 endState;
    };
    const Case cases[] = {
        {"the device reads the request late", 10000, 400, kJvsReady},
        {"the device never reads it", 400, 0, kJvsBusFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startBus(1);
        JvsTimings cabinet;
        cabinet.resetWaitMs = 50;
        cabinet.deliveryLimitMs = c.deliveryLimitMs;
        // The case holds the request longer than every read the link may wait for its reply.
        ASSERT_GT(c.holdMs == 0 ? c.deliveryLimitMs : c.holdMs,
                  cabinet.readTimeoutMs * (cabinet.readErrorLimit + 1));
        openLink(cabinet);
        ASSERT_EQ(settle(), kJvsReady);
        const u32 errorsBefore = jvsLink().errorCount();
        {
            HeldProcess held(mBus->pid());
            const Bytes sw{0x26, 0x01};
            ASSERT_TRUE(jvsQueue(1, nullptr, 0));
            ASSERT_TRUE(jvsQueue(1, sw.data(), static_cast<u32>(sw.size())));
            const u32 startedAt = port::millisecondTime();
            ASSERT_TRUE(jvsStartCycle());
            if (c.holdMs > 0) {
                while (port::millisecondTime() - startedAt < c.holdMs) {
                    ASSERT_NE(jvsStatus(), kJvsBusFailure)
                        << "after " << port::millisecondTime() - startedAt << " ms";
                    port::sleepMs(1);
                }
                EXPECT_EQ(jvsLink().errorCount(), errorsBefore)
                    << "a read the device could not answer counted";
                held.release();
            }
            EXPECT_EQ(waitWhileRunning(), c.endState);
            if (c.endState == kJvsBusFailure) {
                EXPECT_GE(port::millisecondTime() - startedAt, c.deliveryLimitMs);
            }
        }
        const std::vector<SeenReply> seen = mRecorder.take();
        if (c.endState == kJvsReady) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].reply, (Bytes{0x01, 0x00}));
        } else {
            EXPECT_TRUE(seen.empty());
        }
        jvsClose();
        mBus.reset();
    }
}

// The game's traffic, frame after frame, under the cabinet's own time limits: address 0's report
// and the card reader's switches, card data and outputs. Cycles follow each other as fast as the
// bus answers, so a long run takes seconds; not one cycle may fail.
TEST_F(JvsLinkTest, TwentyThousandGameFramesRunWithoutAFault) {
    constexpr int kFrames = 20000;
    startBus(1);
    JvsTimings cabinet;
    cabinet.resetWaitMs = 50;
    openLink(cabinet);
    ASSERT_EQ(settle(), kJvsReady);
    const Bytes node0{0x01, 0x02};
    const std::vector<Bytes> reader{{0x26, 0x01}, {0x61}, {0x32, 0x01, 0x80}};
    size_t replies = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        jvsQueue(0, nullptr, 0);
        ASSERT_TRUE(jvsQueue(0, node0.data(), static_cast<u32>(node0.size())));
        jvsQueue(1, nullptr, 0);
        for (const Bytes& command : reader)
            ASSERT_TRUE(jvsQueue(1, command.data(), static_cast<u32>(command.size())));
        ASSERT_TRUE(jvsStartCycle()) << "frame " << frame;
        s32 state = jvsStatus();
        while (state == kJvsCycleRequested || state == kJvsCycleRunning) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            state = jvsStatus();
        }
        ASSERT_EQ(state, kJvsReady) << "frame " << frame << ", errors " << jvsLink().errorCount();
        replies += mRecorder.take().size();
    }
    // Late replies asked for again are the protocol's own mending; each command's reply still
    // reaches the handler once.
    EXPECT_EQ(replies, static_cast<size_t>(kFrames) * (1 + reader.size()))
        << "errors " << jvsLink().errorCount();
}

namespace {

// A handler that takes a fixed number of bytes per command and counts its calls.
struct CountingHandler {
    s32 take = 1;
    u32 calls = 0;
    u32 largestRemaining = 0;
    static s32 handle(void* user, u8, const u8*, u32, const u8*, u32 remaining, bool) {
        auto* self = static_cast<CountingHandler*>(user);
        ++self->calls;
        self->largestRemaining = std::max(self->largestRemaining, remaining);
        return self->take;
    }
};

// The walk over a reply's reports, status byte first: each queued command takes its bytes and
// nothing is left; a reply without even its status byte holds no report for anyone.
TEST(JvsReplyWalk, EachCommandTakesItsBytesOfWhatTheReplyHolds) {
    JvsRequestQueue queue;
    queue.clear();
    const u8 a[] = {0x20, 0x02};
    const u8 b[] = {0x22};
    ASSERT_TRUE(queue.append(a, sizeof a));
    ASSERT_TRUE(queue.append(b, sizeof b));
    const u8 reply[] = {0x01, 0x01, 0x01, 0x05};
    struct Case {
        const char* what;
        u32 length;
        s32 take;
        bool fits;
    };
    const Case cases[] = {
        {"two bytes each: one short", 4, 2, false}, {"one byte each, one left over", 4, 1, false},
        {"one byte each, exact", 3, 1, true},       {"a command wanting more than is left", 3, 3, false},
        {"status byte only", 1, 1, false},          {"no status byte", 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 length = c.length;
        CountingHandler handler;
        handler.take = c.take;
        EXPECT_EQ(jvsWalkReplies(&CountingHandler::handle, &handler, 1, queue, reply, length, false), c.fits);
        // No handler is told of more bytes than the reply holds after its status byte.
        EXPECT_LE(handler.largestRemaining, length > 0 ? length - 1 : 0u);
        if (length == 0) {
            EXPECT_EQ(handler.calls, 0u);
        }
    }
}

} // namespace
