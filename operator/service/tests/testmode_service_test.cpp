// The card and online-service layer as the test mode runs it: the reader test, the reconnect, the
// reply time-out, the open hours and maintenance, and bad input from the service.

#include "operator/service/testmode_service.h"

#include "operator/service/kivra_config_generator.h"
#include "platform/arcade/kivra_functions.h"
#include "platform/arcade/kivra_protocol.h"
#include "platform/arcade/tests/qel_kivra_fixture.h"
#include "port/sys/log.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The 120 bytes of the upload: a counting pattern, or a failure when told.
class ServiceTestGenerator final : public QelKivraConfigGenerator {
public:
    bool fail = false;
    s32 getSize(s32) override { return 120; }
    s32 generate(s32, u8* buffer, s32 size) override {
        if (fail || size != 120)
            return 0;
        for (s32 i = 0; i < size; ++i)
            buffer[i] = static_cast<u8>(i + 1);
        return 1;
    }
};

// Log lines from any thread (the client logs on its dispatch thread).
class ServiceLogLines {
public:
    ServiceLogLines() { port::setLogSink(&ServiceLogLines::sink, this); }
    ~ServiceLogLines() { port::setLogSink(nullptr, nullptr); }
    size_t countContaining(const std::string& part) {
        std::lock_guard<std::mutex> lock(mLock);
        return static_cast<size_t>(std::count_if(mLines.begin(), mLines.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        }));
    }

private:
    static void sink(port::LogLevel, const char* category, const char* text, void* user) {
        auto* self = static_cast<ServiceLogLines*>(user);
        std::lock_guard<std::mutex> lock(self->mLock);
        self->mLines.push_back(std::string(category) + ": " + text);
    }
    std::mutex mLock;
    std::vector<std::string> mLines;
};

class TestModeServiceTest : public ::testing::Test {
protected:
    void SetUp() override { CardReaderSlots::instance().reset(); }
    void TearDown() override {
        mService.reset();
        CardReaderSlots::instance().reset();
    }

    void start(bool waitOnline = true) {
        mService = std::make_unique<TestModeService>(&mIo, mGenerator);
        if (waitOnline) {
            ASSERT_TRUE(pollUntil([&] { return manager().getOnlineState() == kOnlineReady; }))
                << manager().getOnlineState();
        }
    }
    QelKivra& manager() { return mService->manager(); }
    void frame(u32 stepMs = 16) {
        mClock.ms += stepMs;
        mService->poll();
    }
    bool pollUntil(const std::function<bool()>& done, u32 stepMs = 16) {
        for (int i = 0; i < 2500; ++i) {
            frame(stepMs);
            if (done())
                return true;
            port::sleepMs(2);
        }
        return false;
    }
    // Waits without polling the service, for what another thread does.
    static bool waitUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 5000; ++i) {
            if (done())
                return true;
            port::sleepMs(1);
        }
        return done();
    }
    // The command types the simulator received after the first `from`.
    std::vector<u32> commandsSince(size_t from) {
        const std::vector<u32> all = mSim.commandTypes();
        return from < all.size() ? std::vector<u32>(all.begin() + static_cast<long>(from), all.end())
                                 : std::vector<u32>{};
    }

    ServiceLogLines mLog;
    ScopedRuntimeFolder mRuntime;
    ScopedTestClock mClock;
    KivraSimulator mSim;
    FakeCardIo mIo;
    ServiceTestGenerator mGenerator;
    std::unique_ptr<TestModeService> mService;
};

const std::vector<u32> kInformationSequence = {
    LCOMMAND_SERVICE_VERSION_REQUEST, LCOMMAND_GLOBALADDR_REQUEST,      LCOMMAND_ADAPTER_INFO_REQUEST,
    LCOMMAND_LOCALNW_INFO_REQUEST,    LCOMMAND_SET_INCOME_MODE_REQUEST, LCOMMAND_CARD_SELECT_REQUEST,
    LCOMMAND_UPLOAD_CONFIG_REQUEST};

TEST_F(TestModeServiceTest, TheStartUpSequenceUploadsTheGeneratorsBlockAndEndsAfterTheRankingWait) {
    start();
    std::vector<KivraSimulator::Received> sent = mSim.received();
    ASSERT_GE(sent.size(), kInformationSequence.size());
    const std::vector<u32> tail = commandsSince(sent.size() - kInformationSequence.size());
    EXPECT_EQ(tail, kInformationSequence);
    const std::vector<u8>& upload = sent.back().payload;
    ASSERT_EQ(readU32(upload.data()), 0u);
    ASSERT_EQ(readU32(upload.data() + 4), 120u);
    for (u32 i = 0; i < 120; ++i)
        ASSERT_EQ(upload[8 + i], static_cast<u8>(i + 1)) << i;
    // No event store: nothing follows the ranking wait, and the slot is empty.
    EXPECT_EQ(manager().networkStatus().commandSlot.current(), nullptr);
    EXPECT_TRUE(manager().started());
    EXPECT_TRUE(CardReaderSlots::instance().testReaderMode());
}

TEST_F(TestModeServiceTest, AFailingGeneratorEndsTheSequenceWithoutAnUpload) {
    mGenerator.fail = true;
    start(false);
    ASSERT_TRUE(pollUntil([&] { return manager().networkStatus().sequenceOver == 1; }));
    const std::vector<u32> types = commandsSince(0);
    EXPECT_EQ(std::count(types.begin(), types.end(), LCOMMAND_UPLOAD_CONFIG_REQUEST), 0);
    EXPECT_EQ(std::count(types.begin(), types.end(), LCOMMAND_CARD_SELECT_REQUEST), 1);
}

TEST_F(TestModeServiceTest, TheReaderTestWaitsTenSecondsFirstThenHalfAnHour) {
    start(false);
    CardReaderSlots& tracker = CardReaderSlots::instance();
    frame();
    EXPECT_TRUE(mIo.waits.empty()) << "the test is off until the I/O screen turns it on";
    tracker.setReaderTest(true);
    frame();
    EXPECT_EQ(mIo.waits, (std::vector<std::pair<s32, u32>>{{0, 10000}, {1, 10000}}));

    mIo.layCard(0, "ABCDEFGHIJKLMNOP");
    frame();
    // The ended wait restarts with the long limit; the other reader still waits.
    EXPECT_EQ(mIo.waits.back(), (std::pair<s32, u32>{0, 1800000}));
    ASSERT_NE(tracker.getCardId(0), nullptr);
    EXPECT_STREQ(tracker.getCardId(0), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(tracker.getCardId(1), nullptr);

    // A wait that ends without a card restarts too, and the card read stays shown.
    mIo.request[0] = kCardRequestIdle;
    mIo.result[0] = kCardResultTimedOut;
    mIo.request[1] = kCardRequestIdle;
    mIo.result[1] = kCardResultTimedOut;
    mIo.waits.clear();
    frame();
    EXPECT_EQ(mIo.waits, (std::vector<std::pair<s32, u32>>{{0, 1800000}, {1, 1800000}}));
    EXPECT_STREQ(tracker.getCardId(0), "ABCDEFGHIJKLMNOP");
}

TEST_F(TestModeServiceTest, TheReaderTestOffCancelsAndOnAgainStartsFreshShortWaits) {
    start(false);
    CardReaderSlots& tracker = CardReaderSlots::instance();
    tracker.setReaderTest(true);
    frame();
    tracker.setReaderTest(true); // already running: nothing new
    frame();
    EXPECT_EQ(mIo.waits.size(), 2u);

    tracker.setReaderTest(false);
    frame();
    EXPECT_EQ(mIo.cancels, 2);
    EXPECT_EQ(mIo.request[0], kCardRequestIdle);
    mIo.waits.clear();
    tracker.setReaderTest(true);
    frame();
    EXPECT_EQ(mIo.waits, (std::vector<std::pair<s32, u32>>{{0, 10000}, {1, 10000}}));
}

TEST_F(TestModeServiceTest, ASingleReaderCabinetTestsItsOneReader) {
    mIo.players = 1;
    start(false);
    CardReaderSlots::instance().setReaderTest(true);
    frame();
    EXPECT_EQ(mIo.waits, (std::vector<std::pair<s32, u32>>{{0, 10000}}));
}

// Outside the test mode: a released slot whose reader is idle goes back to idle, cancelling.
TEST(CardSlotTrackerTwoReaders, AReleasedSlotWhoseReaderIsIdleIsCancelledAndIdle) {
    CardReaderSlots tracker;
    FakeCardIo io;
    ASSERT_EQ(tracker.request(0), 1);
    tracker.update(&io);
    ASSERT_EQ(tracker.getState(0), CardReaderSlots::kWaiting);
    // The reader's wait ended without a card before the release was stepped.
    io.request[0] = kCardRequestIdle;
    io.result[0] = kCardResultTimedOut;
    ASSERT_EQ(tracker.release(0), 1);
    ASSERT_EQ(tracker.getState(0), CardReaderSlots::kCancel);
    tracker.update(&io);
    EXPECT_EQ(io.cancelCalls[0], 1);
    EXPECT_EQ(tracker.getState(0), CardReaderSlots::kIdle);
    EXPECT_EQ(tracker.request(0), 1) << "the slot takes requests again";
}

TEST_F(TestModeServiceTest, AWithheldReplyFailsItsCommandAfter30SecondsAndALateReplyIsDropped) {
    ASSERT_EQ(mSim.command("withhold 24"), "ok");
    start(false);
    ASSERT_TRUE(pollUntil([&] { return manager().awaitedEvent() == 14; }));
    QelKivraCommand* waiting = manager().networkStatus().commandSlot.current();
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->getType(), kCmdServiceVersion);

    frame(29000);
    EXPECT_EQ(manager().networkStatus().commandSlot.current(), waiting) << "still within its time";
    frame(1001);
    EXPECT_EQ(manager().networkStatus().commandSlot.current(), nullptr);
    EXPECT_EQ(manager().networkStatus().sequenceOver, 1);
    EXPECT_EQ(manager().awaitedEvent(), 0);
    EXPECT_EQ(mLog.countContaining("no reply 14"), 1u);

    // The next request goes out at once; the reply the first one never had, coming now, is not
    // taken for the new one's and does not open its gate.
    ASSERT_EQ(mSim.command("withhold 24"), "ok");
    ASSERT_EQ(manager().requestServiceVersion(), 1);
    const size_t queued = manager().pendingMessages();
    kivraEventCallback(1, 14, 0);
    EXPECT_EQ(manager().pendingMessages(), queued);
    EXPECT_EQ(manager().awaitedEvent(), 14);
    EXPECT_EQ(mLog.countContaining("late reply 14"), 1u);
}

TEST_F(TestModeServiceTest, ReconnectWhileOfflineSendsDisconnectAndConnectThenTheSequence) {
    start();
    ASSERT_EQ(mSim.command("send 257 12001"), "ok");
    // The client drops its certified flag on its own thread first; the error's message follows.
    ASSERT_TRUE(pollUntil([&] { return manager().getServiceVersion().empty(); }))
        << "a network error clears the information";
    EXPECT_EQ(manager().getOnlineState(), kOnlineNotReady);

    const size_t before = mSim.received().size();
    manager().reconnect();
    EXPECT_EQ(manager().getOnlineState(), kOnlineStarting);
    ASSERT_TRUE(pollUntil([&] { return manager().getOnlineState() == kOnlineReady; }));
    std::vector<u32> expected = {LCOMMAND_DISCONNECT_REQUEST, LCOMMAND_CONNECT_REQUEST};
    expected.insert(expected.end(), kInformationSequence.begin(), kInformationSequence.end());
    EXPECT_EQ(commandsSince(before), expected);
    EXPECT_EQ(manager().getServiceVersion(), "kivrasim 1.0");
}

TEST_F(TestModeServiceTest, AReconnectIsNotHeldUpByARequestWhoseReplyIsWithheld) {
    ASSERT_EQ(mSim.command("withhold 24"), "ok");
    start(false);
    ASSERT_TRUE(pollUntil([&] { return manager().awaitedEvent() == 14; }));
    ASSERT_TRUE(mSim.waitForCommand(LCOMMAND_SERVICE_VERSION_REQUEST));
    const size_t before = mSim.commandTypes().size();
    manager().reconnect();
    frame();
    ASSERT_TRUE(mSim.waitForCommand(LCOMMAND_DISCONNECT_REQUEST));
    EXPECT_EQ(commandsSince(before), (std::vector<u32>{LCOMMAND_DISCONNECT_REQUEST}))
        << "sent at the first poll, not after the withheld reply's time";
    // The disconnect ends every earlier request: the new sequence's replies are its own.
    const u32 reconnectedAt = mClock.ms;
    ASSERT_TRUE(pollUntil([&] { return manager().getOnlineState() == kOnlineReady; }));
    EXPECT_LT(mClock.ms - reconnectedAt, QelKivra::kReplyTimeoutMs);
    EXPECT_EQ(manager().getServiceVersion(), "kivrasim 1.0");
    EXPECT_EQ(mLog.countContaining("late reply"), 0u);
}

TEST_F(TestModeServiceTest, TheNetworkTimeWindowGivesTheOnlineStateByTheLocalTime) {
    start();
    mService->setOpenHours(22, 0, 6, 0, 30);
    const struct {
        s32 minuteOfDay;
        s32 state;
    } cases[] = {{5 * 60 + 40, 4}, {12 * 60, 4}, {23 * 60, 1}, {21 * 60 + 59, 4}, {5 * 60 + 29, 1}};
    for (const auto& c : cases) {
        mClock.minute = c.minuteOfDay;
        frame();
        EXPECT_EQ(manager().getOnlineState(), c.state) << c.minuteOfDay;
    }
}

TEST_F(TestModeServiceTest, AMaintenanceNoticeStopsTheServiceAndItRecoversOnceIdleAndCertified) {
    start();
    ASSERT_EQ(mSim.command("send 260 1 10"), "ok");
    const u32 noticeAt = mClock.ms;
    ASSERT_TRUE(pollUntil([&] { return manager().networkStatus().maintenanceDelay == 660000; }, 0));
    frame(0);
    EXPECT_EQ(manager().getOnlineState(), kOnlineReady);
    EXPECT_EQ(manager().networkStatus().maintenanceCountdown, 660000);
    mClock.ms = noticeAt + 659999;
    frame(0);
    EXPECT_EQ(manager().getOnlineState(), kOnlineReady);
    EXPECT_EQ(manager().networkStatus().maintenanceCountdown, 1);
    frame(1);
    EXPECT_EQ(manager().getOnlineState(), kOnlineMaintenance);

    // Idle, certified and long enough after the notice: back after the conditions held 5 s.
    frame(0);
    frame(5000);
    EXPECT_EQ(manager().getOnlineState(), kOnlineMaintenance);
    frame(1);
    EXPECT_EQ(manager().getOnlineState(), kOnlineReady);
}

TEST_F(TestModeServiceTest, AMaintenanceNoticeArmsOnlyMinutesThatFitTheMillisecondDelay) {
    start();
    // In order: each notice that arms replaces the delay, the others leave it as it was.
    const struct {
        const char* line;
        s32 delay;
    } cases[] = {{"send 260 1", -1},           {"send 260 0 5", -1},    {"send 260 1 35791", -1},
                 {"send 260 1 99999999", -1},  {"send 260 1 0", 60000}, {"send 260 1 35790", 2147460000},
                 {"send 260 1 4294967296", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const u32 events = mSim.command(c.line) == "ok" ? 1 : 0;
        if (events == 0)
            continue; // the simulator refuses numbers past 32 bits itself
        ASSERT_EQ(mSim.command("sync"), "ok");
        // The notice reaches the queue on the client's thread; one poll then takes it.
        ASSERT_TRUE(waitUntil([&] { return manager().pendingMessages() > 0; })) << "the notice arrives";
        frame(0);
        ASSERT_EQ(manager().pendingMessages(), 0u);
        if (c.delay >= 0)
            EXPECT_EQ(manager().networkStatus().maintenanceDelay, c.delay);
        else
            EXPECT_NE(manager().getOnlineState(), kOnlineMaintenance) << "nothing stops the service";
    }
    EXPECT_EQ(manager().networkStatus().maintenanceDelay, 2147460000);
}

TEST_F(TestModeServiceTest, TheQueueKeepsItsBoundDroppingTheOldest) {
    start();
    const size_t before = manager().pendingMessages();
    for (size_t i = before; i < QelKivra::kQueueBound + 1; ++i)
        kivraEventCallback(1, 21, 0);
    EXPECT_EQ(manager().pendingMessages(), QelKivra::kQueueBound);
    EXPECT_EQ(mLog.countContaining("message queue full"), 1u);
    frame();
    EXPECT_EQ(manager().getOnlineState(), kOnlineReady);
}

TEST_F(TestModeServiceTest, PlayerSequencesWithoutACardObjectAreRefused) {
    start();
    manager().beginPlayer(0);
    manager().continuePlayer(1);
    manager().endPlayer(0);
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(manager().gameStatus().state, QelKivraGameStatus::kNoGame);
    EXPECT_EQ(manager().gameStatus().players[0]->state, QelKivraPlayerController::kIdle);
    EXPECT_EQ(manager().gameStatus().commandSlot.current(), nullptr);
    EXPECT_EQ(mLog.countContaining("no card object"), 3u);
}

std::string hexBytes(const std::vector<u8>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (u8 b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

TEST_F(TestModeServiceTest, BadInputFromTheServiceChangesNothingAndIsLoggedOnce) {
    start();
    const struct {
        const char* line;
        const char* logged;
    } cases[] = {
        // A card reply whose data length runs past the frame.
        {"raw 273 010000000000000000000000ff000000", "does not hold its fields"},
        {"raw 282 01000000ffffffff", "does not hold its fields"},
        {"raw 265 ffff0000", "does not hold its fields"},
        {"send 260 1 99999999", "maintenance minutes \"99999999\""},
        {"unknown 299", "299"},
        {"unknown 510", "510"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t before = mLog.countContaining(c.logged);
        ASSERT_EQ(mSim.command(c.line), "ok");
        ASSERT_TRUE(pollUntil([&] { return mLog.countContaining(c.logged) > before; }));
        for (int i = 0; i < 5; ++i)
            frame();
        EXPECT_EQ(mLog.countContaining(c.logged), before + 1);
        EXPECT_EQ(manager().getOnlineState(), kOnlineReady);
        EXPECT_EQ(manager().networkStatus().maintenanceDelay, -1);
        EXPECT_EQ(manager().getServiceVersion(), "kivrasim 1.0");
    }
}

TEST_F(TestModeServiceTest, RecordTextsEndAtTheNextFieldWithoutANul) {
    start();
    std::vector<u8> record(120, 'A');
    for (size_t i = 0; i < 4; ++i)
        record[i] = 0;
    ASSERT_EQ(mSim.command("raw 264 " + hexBytes(record)), "ok");
    const QelKivraNewtorkStatus& status = manager().networkStatus();
    ASSERT_TRUE(pollUntil([&] { return manager().getCertificateInfo()[4] == 'A'; }));
    EXPECT_EQ(status.certificateField(QelKivraNewtorkStatus::kShopName), std::string(31, 'A'));
    EXPECT_EQ(status.certificateField(QelKivraNewtorkStatus::kCertificateText), std::string(66, 'A'));
    EXPECT_EQ(status.certificateField(QelKivraNewtorkStatus::kPrefectureName), std::string(19, 'A'));

    // The adapter and local-network records the same way, from a status filled by hand.
    QelKivraNewtorkStatus& held = manager().networkStatus();
    std::memset(held.adapterRecord, 'B', sizeof(held.adapterRecord));
    std::memset(held.localNetwork, 'C', sizeof(held.localNetwork));
    for (s32 i = 0; i < 5; ++i)
        EXPECT_EQ(held.adapterField(i), std::string(32, 'B')) << i;
    EXPECT_EQ(held.adapterField(5), std::string(228 - 164, 'B'));
    EXPECT_EQ(held.localNetworkField(QelKivraNewtorkStatus::kMacAddress), std::string(16, 'C'));
    EXPECT_EQ(held.localNetworkField(QelKivraNewtorkStatus::kLocalAddress), std::string(48, 'C'));
    VKT::CInfo info;
    held.fillInfo(info);
    EXPECT_EQ(std::string(info.getMacAddress()), std::string(16, 'C'));
}

} // namespace
