// The I/O board library against the board simulator, a process of its own in the test's runtime
// folder. The simulator refreshes its nodes only when told ("tick"), so every step is exact.

#include "platform/arcade/qel_io.h"

#include "port/ipc/tests/runtime_folder_fixture.h"
#include "tests/support/ioboard_simulator.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

// A client of the simulator's control socket; -1 when it cannot connect.
int connectControl(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::strcpy(address.sun_path, path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Reads up to the next '\n' (taken off), waiting up to `timeoutMs` in all; "" when none came.
std::string readLine(int fd, int timeoutMs = 5000) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char c = 0;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0 || read(fd, &c, 1) != 1)
            return "";
        if (c == '\n')
            return line;
        line += c;
    }
}

// The tick count in a "status" answer, or -1.
long long ticksIn(const std::string& status) {
    size_t at = status.find(" ticks ");
    return at == std::string::npos ? -1 : std::atoll(status.c_str() + at + 7);
}

class QelIOBoardTest : public ::testing::Test {
protected:
    void SetUp() override { mIo = createQelIO("COM2", kQelIONoJvs); }
    void TearDown() override { mIo->release(); }

    // The board refreshes its nodes often enough for the library to take their status.
    void refresh() { ASSERT_EQ(mBoard.command("tick 3"), "ok"); }
    void update() {
        refresh();
        ASSERT_EQ(mIo->update(), kQelIOOk);
    }

    ScopedRuntimeFolder mRuntime;
    IoBoardSimulator mBoard;
    IQelIO* mIo = nullptr;
};

TEST_F(QelIOBoardTest, PollIsNotReadyUntilTheFirstUpdateThenRefreshesOnceThenIsReady) {
    ASSERT_TRUE(mBoard.running());
    ASSERT_EQ(mIo->open(), kQelIOOk);
    EXPECT_EQ(mIo->poll(), kQelIOPollNotReady);
    refresh();
    EXPECT_EQ(mIo->poll(), kQelIOPollNotReady); // the board is live, but no update has run
    ASSERT_EQ(mIo->update(), kQelIOOk);
    EXPECT_EQ(mIo->poll(), kQelIOPollNotReady); // the first ready poll refreshes
    EXPECT_EQ(mIo->poll(), kQelIOPollReady);
    update();
    EXPECT_EQ(mIo->poll(), kQelIOPollReady);
    EXPECT_EQ(mIo->getPlayerCount(), 2);
}

TEST_F(QelIOBoardTest, LosingANodeWhileRunningMakesPollFailForGood) {
    ASSERT_EQ(mIo->open(), kQelIOOk);
    update();
    ASSERT_EQ(mIo->poll(), kQelIOPollNotReady);
    ASSERT_EQ(mIo->poll(), kQelIOPollReady);
    ASSERT_EQ(mIo->getPlayerCount(), 2);

    ASSERT_EQ(mBoard.command("nodes 1"), "ok");
    update();
    EXPECT_EQ(mIo->getPlayerCount(), 1);
    EXPECT_EQ(mIo->poll(), kQelIOPollError);

    // The node comes back; the object stays failed.
    ASSERT_EQ(mBoard.command("nodes 2"), "ok");
    for (int i = 0; i < 3; ++i) {
        update();
        EXPECT_EQ(mIo->getPlayerCount(), 2);
        EXPECT_EQ(mIo->poll(), kQelIOPollError);
    }
}

TEST_F(QelIOBoardTest, CoinCountersAreHeldAt0x3FFF) {
    struct Case {
        const char* set;
        s32 count;
    };
    const Case cases[] = {
        {"coins 0 0 0", 0},
        {"coins 0 0 0x3FFE", 0x3FFE},
        {"coin 0 0", 0x3FFF},
        {"coin 0 0", 0x3FFF},
        {"coins 0 0 0x4000", 0x3FFF},
        {"coins 0 0 0x12345", 0x3FFF},
        {"coins 0 0 0x7FFFFFFF", 0x3FFF},
    };
    ASSERT_EQ(mIo->open(), kQelIOOk);
    for (const Case& c : cases) {
        ASSERT_EQ(mBoard.command(c.set).substr(0, 2), "ok") << c.set;
        update();
        EXPECT_EQ(mIo->getCoinCount(0, 0), c.count) << c.set;
        EXPECT_EQ(mIo->getCoinCondition(0, 0), 0) << c.set;
    }
    // A jammed slot reports its condition instead of a count.
    ASSERT_EQ(mBoard.command("jam 0 0 on"), "ok");
    update();
    EXPECT_EQ(mIo->getCoinCount(0, 0), -1);
    EXPECT_EQ(mIo->getCoinCondition(0, 0), 2);
}

TEST_F(QelIOBoardTest, SwitchesCoinsAndOutputsTravelBothWays) {
    ASSERT_EQ(mIo->open(), kQelIOOk);
    ASSERT_EQ(mBoard.command("switch 0 test on"), "ok");
    ASSERT_EQ(mBoard.command("switch 1 a.start on"), "ok");
    ASSERT_EQ(mBoard.command("switch 1 b.push8 on"), "ok");
    ASSERT_EQ(mBoard.command("coin 1 0 5"), "ok 5");
    update();
    EXPECT_EQ(mIo->isTestSwitchOn(0), 1);
    EXPECT_EQ(mIo->isTestSwitchOn(1), 0);
    EXPECT_EQ(mIo->getInputWord(2), 0x8000u);
    EXPECT_EQ(mIo->getInputWord(3), 0x0004u);
    EXPECT_EQ(mIo->getCoinCount(1, 0), 5);

    EXPECT_EQ(mIo->decreaseCoins(1, 0, 3), kQelIOOk);
    EXPECT_EQ(mIo->setOutputWord(1, 0xBEEF), kQelIOOk);
    update();
    EXPECT_EQ(mIo->getCoinCount(1, 0), 2);
    EXPECT_EQ(mBoard.command("coins 1 0"), "ok 0x00000002");
    EXPECT_EQ(mBoard.command("output 1 0"), "ok 0x0000BEEF");
}

TEST_F(QelIOBoardTest, ABoardThatStopsFailsTheUpdate) {
    ASSERT_EQ(mIo->open(), kQelIOOk);
    update();
    EXPECT_TRUE(mBoard.stop());
    EXPECT_EQ(mIo->update(), kQelIOIoFailure);
    EXPECT_FALSE(std::filesystem::exists(mRuntime.path() + "/mapping.iodriver-1"));
}

// Opens `io` on `board` and runs it to its first ready poll.
void openReady(IQelIO& io, IoBoardSimulator& board) {
    ASSERT_EQ(io.open(), kQelIOOk);
    ASSERT_EQ(board.command("tick 3"), "ok");
    ASSERT_EQ(io.update(), kQelIOOk);
    ASSERT_EQ(io.poll(), kQelIOPollNotReady);
    ASSERT_EQ(io.poll(), kQelIOPollReady);
}

// The coin count of node 0 slot 0 after the board added `coins` to it.
s32 coinsAfterInserting(IQelIO& io, IoBoardSimulator& board, u32 coins) {
    EXPECT_EQ(board.command("coin 0 0 " + std::to_string(coins)).substr(0, 2), "ok");
    EXPECT_EQ(board.command("tick 3"), "ok");
    EXPECT_EQ(io.update(), kQelIOOk);
    return io.getCoinCount(0, 0);
}

TEST(QelIOBoardDeath, AKilledBoardMakesPollFailAndARestartedOneIsTakenUpByTheNextOpen) {
    // Killed during a game: noticed by the next updates; or killed and at once started again, so
    // that a new file has replaced the old one before the next update looks.
    struct Case {
        bool restartAtOnce;
        const char* logged;
    };
    const Case cases[] = {
        {false, "iodriver: the I/O board 1 has gone: its process ended"},
        {true, "iodriver: the I/O board 1 has gone: its register file was replaced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        ScopedRuntimeFolder runtime;
        LogCapture log;
        auto board = std::make_unique<IoBoardSimulator>();
        ASSERT_TRUE(board->running());
        IQelIO* io = createQelIO("COM2", kQelIONoJvs);
        struct Release {
            IQelIO* io;
            ~Release() { io->release(); }
        } release{io};
        openReady(*io, *board);
        EXPECT_EQ(coinsAfterInserting(*io, *board, 2), 2);

        ASSERT_TRUE(board->kill());
        if (c.restartAtOnce) {
            board = std::make_unique<IoBoardSimulator>();
            ASSERT_TRUE(board->running());
        }
        // The killed board never cleared its online flag: the driver finds out by itself, and
        // the I/O error is what the game ends on.
        ASSERT_TRUE(waitUntil([&] {
            io->update();
            return io->poll() == kQelIOPollError;
        }));
        EXPECT_EQ(log.count(c.logged), 1u);
        EXPECT_EQ(log.count("arcade: the I/O board is offline; its driver is closed"), 1u);
        EXPECT_EQ(io->update(), kQelIOIoFailure);
        EXPECT_EQ(io->poll(), kQelIOPollError);

        if (!c.restartAtOnce) {
            board = std::make_unique<IoBoardSimulator>();
            ASSERT_TRUE(board->running());
            // Not behind the object's back: it stays failed until it is opened again.
            ASSERT_EQ(board->command("tick 3"), "ok");
            EXPECT_EQ(io->update(), kQelIOIoFailure);
            EXPECT_EQ(io->poll(), kQelIOPollError);
        }
        // Opened again, the object works on the new board: its coins are counted.
        openReady(*io, *board);
        EXPECT_EQ(coinsAfterInserting(*io, *board, 3), 3);
    }
}

TEST(IoBoardSimulator, RefusesBadArgumentsWithItsUsage) {
    ScopedRuntimeFolder runtime;
    expectArgumentsRefused(
        IOBOARD_SIMULATOR_PATH,
        {"--nodes 3", "--tick-ms 60001", "--device x", "--device", "--frobnicate", "extra"},
        "usage: ioboard_sim");
}

TEST(IoBoardSimulator, RefusesBadCommandsAndAnswersOnItsSocket) {
    ScopedRuntimeFolder runtime;
    IoBoardSimulator board;
    ASSERT_TRUE(board.running());
    for (const char* bad : {"nodes 3", "coin 0 2", "coins 2 0", "switch 0 nosuch on", "stall 0 maybe",
                            "input 0 4 1", "get 0x8000", "get 0x4001", "tick x", "frobnicate"}) {
        EXPECT_EQ(board.command(bad).substr(0, 6), "error ") << bad;
    }
    EXPECT_EQ(board.command("status"), "ok nodes present present ticks 0 fail off");

    int fd = connectControl(board.controlPath());
    ASSERT_GE(fd, 0);
    const char request[] = "stall 1 on\nstatus\n";
    ASSERT_EQ(write(fd, request, sizeof request - 1), static_cast<ssize_t>(sizeof request - 1));
    std::string answers = readLine(fd) + "\n";
    answers += readLine(fd) + "\n";
    close(fd);
    EXPECT_EQ(answers, "ok\nok nodes present stalled ticks 0 fail off\n");
}

TEST(IoBoardSimulator, AClientThatNeverReadsItsAnswersStallsNoOne) {
    ScopedRuntimeFolder runtime;
    IoBoardSimulator board("");
    ASSERT_TRUE(board.running());
    int flooder = connectControl(board.controlPath());
    ASSERT_GE(flooder, 0);
    // Far more answers than the socket buffers hold, none of them read.
    std::string flood;
    for (int i = 0; i < 40000; ++i)
        flood += "status\n";
    for (size_t sent = 0; sent < flood.size();) {
        pollfd room{flooder, POLLOUT, 0};
        if (poll(&room, 1, 2000) <= 0)
            break;
        ssize_t n = ::send(flooder, flood.data() + sent, flood.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN)
            break; // dropped by the board
        sent += n > 0 ? static_cast<size_t>(n) : 0;
    }

    // Another client, the standard input and the refresh go on.
    int other = connectControl(board.controlPath());
    ASSERT_GE(other, 0);
    const std::string status = "status\n";
    ASSERT_EQ(write(other, status.data(), status.size()), static_cast<ssize_t>(status.size()));
    const long long ticks = ticksIn(readLine(other));
    ASSERT_GE(ticks, 0);
    EXPECT_EQ(board.command("status").rfind("ok nodes present present ticks ", 0), 0u);
    EXPECT_TRUE(waitUntil([&] {
        return write(other, status.data(), status.size()) == static_cast<ssize_t>(status.size()) &&
               ticksIn(readLine(other)) > ticks;
    }));
    close(other);

    // The client that did not read was dropped: after what was already on its way, its socket ends.
    char chunk[4096];
    bool ended = false;
    for (pollfd input{flooder, POLLIN, 0}; !ended && poll(&input, 1, 5000) > 0;) {
        ssize_t n = read(flooder, chunk, sizeof chunk);
        ended = n == 0 || (n < 0 && errno == ECONNRESET);
    }
    EXPECT_TRUE(ended);
    close(flooder);
}

TEST(IoBoardSimulator, RefreshesOnItsOwnByDefault) {
    ScopedRuntimeFolder runtime;
    IoBoardSimulator board("");
    ASSERT_TRUE(board.running());
    IQelIO* io = createQelIO("COM2", kQelIONoJvs);
    ASSERT_EQ(io->open(), kQelIOOk);
    // Each update follows a refresh the board made by itself: its tick count has moved on.
    long long seen = ticksIn(board.command("status"));
    auto refreshed = [&] {
        long long now = ticksIn(board.command("status"));
        bool moved = now > seen;
        seen = now;
        return moved;
    };
    s32 poll = kQelIOPollNotReady;
    for (int i = 0; i < 20 && poll != kQelIOPollReady && waitUntil(refreshed); ++i) {
        EXPECT_EQ(io->update(), kQelIOOk);
        poll = io->poll();
        EXPECT_NE(poll, kQelIOPollError);
    }
    EXPECT_EQ(poll, kQelIOPollReady);
    EXPECT_EQ(io->getPlayerCount(), 2);
    io->release();
}

} // namespace
