// The I/O board library with its JVS link: the board simulator on the registers and the JVS bus
// simulator on a pseudo-terminal, both processes of their own.

#include "platform/arcade/qel_io_objects.h"

#include "port/ipc/tests/runtime_folder_fixture.h"
#include "port/sys/clock.h"
#include "tests/support/ioboard_simulator.h"
#include "tests/support/peer_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Ready, or in one of the cycles each update starts.
bool linkAlive() {
    s32 status = jvsStatus();
    return status >= kJvsReady && status <= kJvsCycleRunning;
}

class QelIOJvsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string link = mFolder.path("bus");
        mBus = std::make_unique<PeerProcess>(
            std::vector<std::string>{JVSBUS_PROGRAM, "--link", link, "--readers", std::to_string(mReaders)});
        ASSERT_GE(mBus->waitForPrefix("ready"), 0);
        mPortSetting.set(link);
        ASSERT_EQ(mBoard.command("tick 3"), "ok");

        mIo = static_cast<QelIO_FastIO*>(createQelIO("COM2", 0));
        JvsTimings quick;
        quick.resetWaitMs = 50;
        quick.readTimeoutMs = 200;
        quick.settingSettleMs = 10;
        mIo->setJvsTimings(quick);
    }
    void TearDown() override {
        if (mIo)
            mIo->release();
        mBus.reset();
    }

    // Updates (the board refreshed before each), `frameMs` apart, until `done` holds, for at
    // most 2000 updates.
    bool updateUntil(const std::function<bool()>& done, u32 frameMs = 5) {
        for (int i = 0; i < 2000; ++i) {
            if (mBoard.command("tick 3") != "ok")
                return false;
            EXPECT_EQ(mIo->update(), kQelIOOk);
            if (done())
                return true;
            port::sleepMs(frameMs);
        }
        return false;
    }
    void openReady() {
        ASSERT_EQ(mIo->open(), kQelIOOk);
        ASSERT_TRUE(updateUntil(linkAlive));
        ASSERT_EQ(mIo->poll(), kQelIOPollNotReady); // the refresh
        ASSERT_TRUE(updateUntil([this] { return mIo->poll() == kQelIOPollReady; }));
    }

    int mReaders = 1;
    ScopedRuntimeFolder mRuntime;
    TempFolder mFolder;
    ScopedEnv mPortSetting{"SERIAL_PORT_COM2"};
    IoBoardSimulator mBoard;
    std::unique_ptr<PeerProcess> mBus;
    QelIO_FastIO* mIo = nullptr;
};

TEST_F(QelIOJvsTest, PollWaitsForTheBusAndThenRefreshesOnce) {
    ASSERT_EQ(mIo->open(), kQelIOOk);
    ASSERT_EQ(mIo->update(), kQelIOOk);
    // The link is still resetting and addressing: not ready, whatever the board says.
    if (jvsStatus() == kJvsInitialising) {
        EXPECT_EQ(mIo->poll(), kQelIOPollNotReady);
    }
    ASSERT_TRUE(updateUntil(linkAlive));
    EXPECT_EQ(mIo->poll(), kQelIOPollNotReady);
    EXPECT_TRUE(updateUntil([this] { return mIo->poll() == kQelIOPollReady; }));
    EXPECT_EQ(mIo->close(), kQelIOOk);
    EXPECT_EQ(jvsStatus(), kJvsNotOpen);
}

TEST_F(QelIOJvsTest, TheNodeValueComesFromTheDeviceAtAddress0) {
    EXPECT_EQ(mIo->getNodeValue(), -1);
    ASSERT_EQ(mBus->command("node0 0x5A"), "ok");
    openReady();
    EXPECT_TRUE(updateUntil([this] { return mIo->getNodeValue() == 0x5A; }));
    ASSERT_EQ(mBus->command("node0 0x07"), "ok");
    EXPECT_TRUE(updateUntil([this] { return mIo->getNodeValue() == 0x07; }));
}

TEST_F(QelIOJvsTest, ABusThatFailsMakesPollReportAnError) {
    openReady();
    ASSERT_EQ(mBus->command("silence 100"), "ok");
    EXPECT_TRUE(updateUntil([] { return jvsStatus() == kJvsBusFailure; }));
    EXPECT_EQ(mIo->poll(), kQelIOPollError);
}

TEST_F(QelIOJvsTest, ASettingGoesToTheDeviceAtAddress0) {
    openReady();
    size_t from = mBus->lineCount();
    EXPECT_EQ(mIo->sendJvsRaw(0x1234), 1);
    EXPECT_EQ(mBus->command("sync"), "ok");
    // The setting command and its apply, each in a frame to address 0 (sync, address, length,
    // payload, sum).
    EXPECT_GE(mBus->waitForPrefix("rx E0 00 04 05 12 34 4F", from), 0);
    EXPECT_GE(mBus->waitForPrefix("rx E0 00 02 04 06", from), 0);
}

TEST_F(QelIOJvsTest, WithoutItsSerialPortOpenFailsAndLeavesNothingOpen) {
    mPortSetting.set(mFolder.path("missing"));
    EXPECT_EQ(mIo->open(), kQelIOIoFailure);
    EXPECT_EQ(mIo->poll(), kQelIOPollError);
    EXPECT_EQ(jvsStatus(), kJvsNotOpen);
    EXPECT_EQ(mIo->close(), kQelIONoJvsPort);
    EXPECT_EQ(mIo->sendJvsRaw(1), 0);
}

TEST_F(QelIOJvsTest, TheHardwareReaderReadsACardOverTheBus) {
    // Bytes 8-15 of the reader's card data are the card's id.
    ASSERT_EQ(mBus->command("card 1 000000000000000011223344556677880000000000000000"), "ok");
    ASSERT_EQ(mBus->command("present 1 1"), "ok");
    openReady();
    ASSERT_EQ(mIo->startCardRead(0, 10000), kCardOk);
    EXPECT_TRUE(updateUntil([this] { return mIo->getCardRequest(0) == kCardRequestIdle; }));
    EXPECT_EQ(mIo->getCardResult(0), kCardResultDone);
    u8 id[16];
    ASSERT_EQ(mIo->getCardId(0, id), kCardOk);
    const u8 expected[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(id, expected, 16), 0);
}

TEST_F(QelIOJvsTest, AFailedBusLeavesBothCardSlotsWithoutAReader) {
    openReady();
    ASSERT_EQ(mIo->startCardWait(0, 100000), kCardOk);
    ASSERT_EQ(mBus->command("silence 100"), "ok");
    EXPECT_TRUE(updateUntil([] { return jvsStatus() == kJvsBusFailure; }));
    ASSERT_EQ(mIo->update(), kQelIOOk);
    EXPECT_EQ(mIo->getCardResult(0), kCardResultNoReader);
    EXPECT_EQ(mIo->getCardResult(1), kCardResultNoReader);
}

// Two readers: slot 0 is the reader at place 2 (address 2), slot 1 the one at place 1.
class QelIOJvsTwoReadersTest : public QelIOJvsTest {
protected:
    QelIOJvsTwoReadersTest() { mReaders = 2; }
};

TEST_F(QelIOJvsTwoReadersTest, ALateReaderKeepsItsRepliesToItself) {
    // Slot 1 has a card and answers just inside the link's read time-out; slot 0 has none and
    // answers after it, so its replies to the link's resend requests come during later exchanges:
    // the reader of slot 1 waits just long enough to see one. The device at address 0 reports a
    // byte with bit 0x10: taken as a reader's switch byte it would be a card.
    ASSERT_EQ(mBus->command("card 1 0000000000000000A1A2A3A4A5A6A7A80000000000000000"), "ok");
    ASSERT_EQ(mBus->command("present 1 1"), "ok");
    ASSERT_EQ(mBus->command("node0 0x5A"), "ok");
    // The cabinet's read time-out scaled up, so a loaded machine's hiccups stay small beside it,
    // and room for more of them in one read than the cabinet allows: a stalled simulator is not
    // what this test is about.
    JvsTimings timings;
    timings.resetWaitMs = 50;
    timings.readTimeoutMs = 60;
    timings.readErrorLimit = 20;
    timings.settingSettleMs = 10;
    mIo->setJvsTimings(timings);
    openReady();
    ASSERT_EQ(jvsNodeCount(), 2);
    ASSERT_TRUE(updateUntil([this] { return mIo->getNodeValue() == 0x5A; }));
    const u32 errorsBefore = jvsLink().errorCount();
    ASSERT_EQ(mBus->command("delay 1 " + std::to_string(timings.readTimeoutMs - 15)), "ok");
    ASSERT_EQ(mBus->command("delay 2 " + std::to_string(timings.readTimeoutMs + 30)), "ok");

    ASSERT_EQ(mIo->startCardWait(0, 1000000), kCardOk);
    const u8 expected[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
    // A game frame apart, as the platform system updates.
    constexpr u32 kFrameMs = 16;
    for (int read = 0; read < 5; ++read) {
        SCOPED_TRACE(read);
        ASSERT_EQ(mIo->startCardRead(1, 100000), kCardOk);
        bool steady = true;
        ASSERT_TRUE(updateUntil(
            [&] {
                steady = steady && mIo->getNodeValue() == 0x5A && mIo->getCardRequest(0) == kCardRequestWait;
                return !steady || mIo->getCardRequest(1) == kCardRequestIdle;
            },
            kFrameMs));
        ASSERT_TRUE(steady) << "node value " << mIo->getNodeValue() << ", slot 0 request "
                            << mIo->getCardRequest(0) << " result " << mIo->getCardResult(0);
        ASSERT_EQ(mIo->getCardResult(1), kCardResultDone);
        u8 id[16];
        ASSERT_EQ(mIo->getCardId(1, id), kCardOk);
        EXPECT_EQ(std::memcmp(id, expected, 8), 0);
    }
    EXPECT_TRUE(linkAlive());
    // The late reader's replies did come after the link's read time-out.
    EXPECT_GT(jvsLink().errorCount(), errorsBefore);
}

} // namespace
