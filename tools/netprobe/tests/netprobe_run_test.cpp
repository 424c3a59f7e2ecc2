// The program as it is run: a listener and a sender as two child processes over the loopback.

#include "tests/support/peer_process.h"

#include "engine/core/math/random.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <queue>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Longer than the program's default time limit of 20 seconds, so a stuck child gives up by itself
// and reports its result before the test stops waiting.
constexpr int kRunMs = 25000;

// The "done ..." or "failed ..." line's fields, with "verdict" for its first word; empty when none.
std::map<std::string, std::string> resultFields(PeerProcess& peer) {
    std::map<std::string, std::string> fields;
    for (const std::string& line : peer.lines()) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        if (line.rfind("done ", 0) != 0 && line.rfind("failed ", 0) != 0)
            continue;
        std::istringstream words(line);
        std::string word;
        // Takes the first word, leaving the name=value words for the loop: "done messages=30
        // end=matched" gives verdict, messages and end. Should there be several result lines,
        // later values replace earlier ones.
        words >> fields["verdict"];
        while (words >> word) {
            const size_t equals = word.find('=');
            if (equals != std::string::npos)
                fields[word.substr(0, equals)] = word.substr(equals + 1);
        }
    }
    return fields;
}

// The listener's port, once it has said it.
std::string listeningPort(PeerProcess& listener) {
    // The listeners here are started on port 0, so the number is known only from what they print.
    // An empty result means the line did not come.
    const std::string prefix = "listening on 127.0.0.1:";
    const int at = listener.waitForPrefix(prefix, 0, 10000);
    return at < 0 ? std::string() : listener.line(static_cast<size_t>(at)).substr(prefix.size());
}

// A relay between a sender and a listener on the loopback, in the test's own process: each datagram,
// either way, is dropped with a seeded chance or held for a random 0 to `jitterUs` microseconds on
// its own, so that datagrams close together overtake each other.
class LossRelay {
public:
    // The chance is kept in parts per million, so 0.2 becomes 200000. The thread starts last
    // because run() uses the sockets and the listener's address at once.
    LossRelay(u16 listenerPort, f64 drop, u32 jitterUs, u32 seed)
        : mDrop(static_cast<u32>(drop * 1000000.0)), mJitterUs(jitterUs), mRandom(seed) {
        mFront = openSocket(&mFrontPort);
        // With one socket per side, the socket a datagram arrives on tells its direction, and each
        // end sees its peer at one fixed port.
        mBack = openSocket(nullptr);
        mListener = loopback(listenerPort);
        mThread = std::thread([this] { run(); });
    }
    ~LossRelay() {
        // The thread must have ended before the sockets it polls are closed. It sees the flag
        // after a poll of at most 20 ms; datagrams still held are discarded.
        mStop = true;
        mThread.join();
        close(mFront);
        close(mBack);
    }
    LossRelay(const LossRelay&) = delete;
    LossRelay& operator=(const LossRelay&) = delete;

    // Where the sender sends to.
    u16 port() const { return mFrontPort; }
    // A failed openSocket leaves -1, which poll skips, so the thread may already be running when
    // the test asks.
    bool isOpen() const { return mFront >= 0 && mBack >= 0; }

private:
    using Clock = std::chrono::steady_clock;
    // A datagram waiting for its time to leave, with the direction it travels in.
    struct Held {
        Clock::time_point due;
        // The arrival number, which settles equal due times in favour of the earlier datagram.
        u64 order;
        bool toListener;
        std::vector<u8> bytes;
        // std::greater calls this, which turns the priority queue round so that its top is the
        // datagram due first.
        bool operator>(const Held& other) const {
            return due != other.due ? due > other.due : order > other.order;
        }
    };

    static sockaddr_in loopback(u16 port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }
    // Binds to port 0, so the kernel picks a free port, and getsockname then tells which one it
    // was.
    static int openSocket(u16* port) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = loopback(0);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return -1;
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        if (port != nullptr)
            *port = ntohs(address.sin_port);
        return fd;
    }

    void take(int fd, bool toListener) {
        // recvfrom cuts a longer datagram to this size, so the buffer has to hold the largest one
        // the link writes.
        u8 buffer[4096];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        // Takes one datagram a call; poll reports the socket again while more wait. MSG_DONTWAIT
        // keeps the thread from blocking if there is nothing to read after all.
        const ssize_t got =
            recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
        if (got <= 0)
            return;
        if (toListener) {
            // Noted before the drop is drawn, so even a lost datagram teaches the relay where
            // answers go.
            mSender = from;
            mHasSender = true;
        }
        // Both directions draw from the one generator, so which datagram a given draw hits depends
        // on the order of arrival and can differ between runs despite the seed.
        if (mRandom.next() % 1000000 < mDrop)
            return;
        // The + 1 makes mJitterUs itself a possible delay. A datagram held 1500 us is overtaken by
        // one that arrives 100 us later and is held 200 us.
        const u32 delay = mJitterUs == 0 ? 0 : mRandom.next() % (mJitterUs + 1);
        mHeld.push({Clock::now() + std::chrono::microseconds(delay), mOrder++, toListener,
                    std::vector<u8>(buffer, buffer + got)});
    }

    void run() {
        while (!mStop) {
            int waitMs = 20;
            if (!mHeld.empty()) {
                // An overdue datagram gives a negative time, which poll would take as waiting
                // forever, hence the clamp at 0. Less than a millisecond rounds down to 0, so the
                // loop polls without sleeping until the datagram is due.
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(mHeld.top().due - Clock::now());
                waitMs = static_cast<int>(std::clamp<long long>(left.count(), 0, 20));
            }
            pollfd fds[2] = {{mFront, POLLIN, 0}, {mBack, POLLIN, 0}};
            if (poll(fds, 2, waitMs) > 0) {
                if ((fds[0].revents & POLLIN) != 0)
                    take(mFront, true);
                if ((fds[1].revents & POLLIN) != 0)
                    take(mBack, false);
            }
            while (!mHeld.empty() && mHeld.top().due <= Clock::now()) {
                // A reference into the queue, so the pop has to come after the send.
                const Held& held = mHeld.top();
                if (held.toListener)
                    sendto(mBack, held.bytes.data(), held.bytes.size(), 0,
                           reinterpret_cast<const sockaddr*>(&mListener), sizeof mListener);
                else if (mHasSender)
                    sendto(mFront, held.bytes.data(), held.bytes.size(), 0,
                           reinterpret_cast<const sockaddr*>(&mSender), sizeof mSender);
                mHeld.pop();
            }
        }
    }

    u32 mDrop;
    u32 mJitterUs;
    // Used by the relay's thread alone, like the queue and the sender's address, so none of them
    // needs a lock.
    XorShiftRandom mRandom;
    int mFront = -1;
    int mBack = -1;
    u16 mFrontPort = 0;
    sockaddr_in mListener{};
    sockaddr_in mSender{};
    bool mHasSender = false;
    u64 mOrder = 0;
    std::priority_queue<Held, std::vector<Held>, std::greater<Held>> mHeld;
    // Atomic because the test's thread sets it while the relay's thread reads it.
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

u64 field(std::map<std::string, std::string>& fields, const std::string& name) {
    // The leading "0" makes a missing field read as 0, where stoull would throw on an empty
    // string; "30" becomes "030", still 30 in base 10.
    return std::stoull("0" + fields[name]);
}

} // namespace

// Two real processes through the relay: every message arrives whole and in order at every loss
// rate, with datagrams reordered as they go, and the resends stay within a few per chunk. The
// limits are generous: how long a run takes is the tools' figure, not this test's.
TEST(NetProbeRun, MessagesCrossALossyReorderingRelayWholeAndInOrder) {
    constexpr int kLimitSeconds = 60;
    const std::string limit = std::to_string(kLimitSeconds);
    for (const f64 drop : {0.0, 0.05, 0.2, 0.5}) {
        SCOPED_TRACE(drop);
        PeerProcess listener({NETPROBE_PROGRAM, "--listen", "127.0.0.1:0", "--time-limit", limit});
        const std::string port = listeningPort(listener);
        ASSERT_FALSE(port.empty());
        // Holds each datagram for up to 2 ms. The sender gets no --drop below, so the losses are
        // the relay's and strike acknowledgements as well as data.
        LossRelay relay(static_cast<u16>(std::stoul(port)), drop, 2000, 0xD1CEu);
        ASSERT_TRUE(relay.isOpen());
        PeerProcess sender({NETPROBE_PROGRAM, "--send", "127.0.0.1:" + std::to_string(relay.port()),
                            "--messages", "30", "--seed", "11", "--time-limit", limit});
        // The sender is awaited first because the listener stays on for a quiet period after the
        // end marker to answer for a lost last acknowledgement.
        EXPECT_EQ(sender.awaitExitStatus(kLimitSeconds * 1000), 0);
        EXPECT_EQ(listener.awaitExitStatus(kLimitSeconds * 1000), 0);

        std::map<std::string, std::string> sent = resultFields(sender);
        std::map<std::string, std::string> received = resultFields(listener);
        EXPECT_EQ(sent["verdict"], "done");
        EXPECT_EQ(received["verdict"], "done");
        EXPECT_EQ(received["messages"], "30");
        EXPECT_EQ(received["end"], "matched");
        EXPECT_EQ(received["crc"], sent["crc"]);
        // Every chunk's first send and its copies are not counted: the resends are what the losses
        // and the reordering cost, each round four copies, a dozen rounds a chunk at most.
        const u64 chunks = field(sent, "bytes") / 192 + 3 * 30;
        // With 30 messages of the full 16384 bytes this is 491520 / 192 + 90 = 2650 chunks and a
        // limit of 127200 resends.
        EXPECT_LT(field(sent, "resends"), 4 * 12 * chunks);
        // Needed beside the comparison below, which would pass with both fields missing, as 0
        // against 0.
        EXPECT_FALSE(sent["p99ms"].empty());
        EXPECT_LE(field(sent, "p50ms"), field(sent, "p99ms"));
    }
}

// No relay here: the sender throws away a tenth of its own datagrams, and the listener's answers
// are left alone.
TEST(NetProbeRun, ThousandMessagesCrossALossyLoopbackWholeInOrderAndWithResends) {
    PeerProcess listener({NETPROBE_PROGRAM, "--listen", "127.0.0.1:0"});
    const std::string port = listeningPort(listener);
    ASSERT_FALSE(port.empty());
    PeerProcess sender({NETPROBE_PROGRAM, "--send", "127.0.0.1:" + port, "--messages", "1000", "--drop",
                        "0.1", "--seed", "7"});
    EXPECT_EQ(sender.awaitExitStatus(kRunMs), 0);
    EXPECT_EQ(listener.awaitExitStatus(kRunMs), 0);

    std::map<std::string, std::string> sent = resultFields(sender);
    std::map<std::string, std::string> received = resultFields(listener);
    EXPECT_EQ(sent["verdict"], "done");
    EXPECT_EQ(received["verdict"], "done");
    EXPECT_EQ(sent["messages"], "1000");
    EXPECT_EQ(received["messages"], "1000");
    EXPECT_EQ(received["end"], "matched");
    // Without this, two missing CRCs would compare as equal.
    EXPECT_FALSE(sent["crc"].empty());
    EXPECT_EQ(received["crc"], sent["crc"]);
    EXPECT_EQ(received["bytes"], sent["bytes"]);
    EXPECT_GT(std::stoull("0" + sent["resends"]), 0u);
    // Half the expected tenth, which leaves room for chance: of 10000 datagrams about 1000 should
    // go, and more than 500 must.
    EXPECT_GT(std::stoull("0" + sent["dropped"]), std::stoull("0" + sent["datagrams"]) / 20);
}

// The listener runs first with no sender at all, then the sender is pointed at the port the
// listener has left.
TEST(NetProbeRun, EachEndGivesUpAloneWhenThePeerIsSilent) {
    PeerProcess listener({NETPROBE_PROGRAM, "--listen", "127.0.0.1:0", "--idle", "200"});
    const std::string port = listeningPort(listener);
    ASSERT_FALSE(port.empty());
    EXPECT_EQ(listener.awaitExitStatus(kRunMs), 1);
    EXPECT_EQ(resultFields(listener)["verdict"], "failed");
    // No marker came, which is reported apart from one that came and did not match.
    EXPECT_EQ(resultFields(listener)["end"], "none");
    // Its port is closed now: nothing answers there.
    PeerProcess sender({NETPROBE_PROGRAM, "--send", "127.0.0.1:" + port, "--messages", "5", "--idle", "200"});
    EXPECT_EQ(sender.awaitExitStatus(kRunMs), 1);
    EXPECT_EQ(resultFields(sender)["verdict"], "failed");
}

TEST(NetProbeRun, BadLinesEndWith2AndBadAddressesWith1) {
    // In turn: no mode given, an unknown option, a fraction above the 0.9 limit, and a sender's
    // option given to the listener.
    expectArgumentsRefused(NETPROBE_PROGRAM,
                           {"", "--bogus", "--send 127.0.0.1:9 --drop 0.95", "--listen 127.0.0.1:0 --seed 3"},
                           "usage: netprobe");
    const PeerRun help = runPeerToEnd({NETPROBE_PROGRAM, "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.hasLineStarting("usage: netprobe"));
    struct Case {
        const char* arguments;
        const char* message;
    };
    // The first two are refused while the command line is read, for a missing port and for sending
    // to port 0. The third is well formed and fails only at the bind, yet ends with the same
    // status 1.
    const Case cases[] = {
        {"--listen 127.0.0.1", "netprobe: bad address"},
        {"--send 127.0.0.1:0", "netprobe: bad address"},
        // Not an address of this machine.
        {"--listen 192.0.2.1:0", "netprobe: cannot bind 192.0.2.1:0"},
    };
    for (const Case& c : cases) {
        const PeerRun run = runPeerToEnd(programWithArguments(NETPROBE_PROGRAM, c.arguments));
        EXPECT_EQ(run.exitStatus, 1) << c.arguments;
        EXPECT_TRUE(run.hasLineStarting(c.message)) << c.arguments;
    }
}
