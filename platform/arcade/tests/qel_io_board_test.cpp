// The I/O board library against the board simulator, a process of its own in the test's runtime
// folder. The simulator refreshes its nodes only when told ("tick"), so every step is exact.

#include "platform/arcade/qel_io.h"

#include "platform/arcade/tests/ioboard_simulator.h"
#include "port/ipc/tests/runtime_folder_fixture.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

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

TEST(IoBoardSimulator, RefusesBadCommandsAndAnswersOnItsSocket) {
    ScopedRuntimeFolder runtime;
    IoBoardSimulator board;
    ASSERT_TRUE(board.running());
    for (const char* bad : {"nodes 3", "coin 0 2", "coins 2 0", "switch 0 nosuch on", "stall 0 maybe",
                            "input 0 4 1", "get 0x8000", "get 0x4001", "tick x", "frobnicate"}) {
        EXPECT_EQ(board.command(bad).substr(0, 6), "error ") << bad;
    }
    EXPECT_EQ(board.command("status"), "ok nodes present present ticks 0 fail off");

    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(board.controlPath().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, board.controlPath().c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const char request[] = "stall 1 on\nstatus\n";
    ASSERT_EQ(write(fd, request, sizeof request - 1), static_cast<ssize_t>(sizeof request - 1));
    std::string answers;
    char chunk[256];
    while (std::count(answers.begin(), answers.end(), '\n') < 2) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        ASSERT_GT(n, 0);
        answers.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    EXPECT_EQ(answers, "ok\nok nodes present stalled ticks 0 fail off\n");
}

TEST(IoBoardSimulator, RefreshesOnItsOwnByDefault) {
    ScopedRuntimeFolder runtime;
    IoBoardSimulator board("");
    ASSERT_TRUE(board.running());
    IQelIO* io = createQelIO("COM2", kQelIONoJvs);
    ASSERT_EQ(io->open(), kQelIOOk);
    // The board refreshes every 2 ms; give it up to 5 s of updates to become ready.
    s32 poll = kQelIOPollNotReady;
    for (int i = 0; i < 500 && poll != kQelIOPollReady; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(io->update(), kQelIOOk);
        poll = io->poll();
        EXPECT_NE(poll, kQelIOPollError);
    }
    EXPECT_EQ(poll, kQelIOPollReady);
    EXPECT_EQ(io->getPlayerCount(), 2);
    io->release();
}

} // namespace
